#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/api/device/interfaces.h"
#include "internal/api/device/request.h"
#include "internal/http/context.h"
#include "internal/services/auth/device_session.h"

namespace cubbyhold::api::device {

// Whether the request came over HTTPS, so that the cookie is marked Secure.
template <AuthService A>
bool ViaHttps(const A& auth, const http::Context& c) {
  const std::vector<std::string_view> proto = HeaderValues(c, "X-Forwarded-Proto");
  return auth.ViaHttps(c.peer, proto);
}

// The session secret the request's cookie carries, when it has the form of one.
inline std::optional<std::string_view> SessionSecret(const http::Context& c) {
  const std::vector<std::string_view> cookies = HeaderValues(c, "Cookie");
  auto secret = services::auth::FindCookie(cookies, services::auth::kSessionCookie);
  if (!secret || !services::auth::IsSessionSecretForm(*secret)) return std::nullopt;
  return secret;
}

}  // namespace cubbyhold::api::device
