#pragma once

#include <boost/json/object.hpp>
#include <string>
#include <utility>

#include "internal/api/device/cookie.h"
#include "internal/api/device/interfaces.h"
#include "internal/api/device/own_token.h"
#include "internal/api/device/request.h"
#include "internal/api/frame.h"
#include "internal/api/v1/auth/login.h"
#include "internal/services/auth/device_session.h"

namespace cubbyhold::api::device {

// The label of the new session: the body's "device" when it is text, else the User-Agent.
inline std::string DeviceOf(const http::Context& c) {
  auto body = JsonBody(c);
  const boost::json::value* device = body ? body->if_contains("device") : nullptr;
  if (device != nullptr && device->is_string()) {
    if (auto label = services::auth::DeviceLabel(device->as_string()); !label.empty()) {
      return label;
    }
  }
  return services::auth::DeviceLabel(c.Get("User-Agent").value_or(""));
}

// POST /auth/session: a login that also signs the device in for good. The same body, checks,
// timing and answers as the login; on success the answer's token is the login's, and the
// device gets a session cookie that trades for fresh tokens at /auth/refresh.
template <v1::auth::UserRepository U, AuthService A, SessionRepository S>
http::Handler PostSessionHandler(U& users, A& auth, S& sessions, std::string public_url) {
  return [&users, &auth, &sessions, public_url = std::move(public_url)](
             http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    const bool https = ViaHttps(auth, c);
    if (auto refused = RefuseCrossSite(c, https, public_url)) co_return refused;
    auto signed_in = co_await v1::auth::SignIn(users, auth, c);
    if (!signed_in) co_return std::move(signed_in.error());
    auto secret = services::auth::NewSessionSecret();
    if (!secret) co_return ServerError(secret.error());
    const std::vector<std::string_view> forwarded = v1::auth::ForwardedFor(c);
    models::NewDeviceSession session{
        .UserID = signed_in->user.ID,
        .SecretHash = services::auth::Sha256Hex(*secret),
        .Device = DeviceOf(c),
        .IP = auth.LoginClient(c.peer, forwarded).to_string(),
    };
    auto token = co_await OwnToken(
        auth, signed_in->user, [&](std::string hash) -> boost::asio::awaitable<base::Result<bool>> {
          session.TokenHash = std::move(hash);
          auto created = co_await sessions.Create(session);
          if (!created) co_return created.error();
          co_return true;
        });
    if (!token) co_return token.error();
    c.SetHeader("Set-Cookie", services::auth::SessionCookie(*secret, https));
    c.SetHeader("Cache-Control", "no-store");
    c.Json(dto::ToJsonText(mappers::ToLoginResponse(std::move(*token))));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::device
