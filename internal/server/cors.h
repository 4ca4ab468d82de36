#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/http/context.h"

namespace cubbyhold::server {

struct CORSConfig {
  std::string AllowOrigins;  // comma-separated; empty means "*"
  std::string AllowMethods;  // comma-separated; empty means the default list
};

class CORS {
 public:
  explicit CORS(const CORSConfig& config);
  // Adds the CORS headers; true when the request was a preflight, answered here with 204.
  bool Handle(http::Context& c) const;
  // The allowed origin for a request's Origin header ("" when none applies); a view of the
  // configured "*" or of `origin` itself.
  std::string_view AllowedOrigin(std::string_view origin) const;

 private:
  std::vector<std::string> origins_;
  std::string methods_;
};

}  // namespace cubbyhold::server
