#pragma once

#include <string>
#include <string_view>

#include "internal/http/context.h"

namespace cubbyhold::server {

// Accepts exactly one user; with either setting empty it accepts nobody.
class BasicAuth {
 public:
  BasicAuth(std::string user, std::string password);
  bool Accepts(std::optional<std::string_view> authorization) const;
  // The 401 answer, written directly.
  static void Refuse(http::Context& c);

 private:
  std::string user_digest_;
  std::string password_digest_;
  bool enabled_;
};

}  // namespace cubbyhold::server
