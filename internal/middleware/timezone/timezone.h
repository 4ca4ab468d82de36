#pragma once

#include <optional>
#include <string>

#include "internal/http/context.h"

namespace cubbyhold::middleware::timezone {

struct Config {
  std::string HeaderName = "Timezone";
};

// Copies the time-zone header (last value, even when empty) into the request-local "Timezone".
class Layer {
 public:
  explicit Layer(Config config) : config_(std::move(config)) {}
  void operator()(http::Context& c) const {
    if (auto value = c.Get(config_.HeaderName)) c.timezone = std::string(*value);
  }

 private:
  Config config_;
};

inline Layer New(std::optional<Config> config = std::nullopt) {
  return Layer(config.value_or(Config{}));
}

}  // namespace cubbyhold::middleware::timezone
