#pragma once

#include <string>
#include <utility>

#include "internal/api/device/cookie.h"
#include "internal/api/device/interfaces.h"
#include "internal/api/device/request.h"
#include "internal/api/frame.h"
#include "internal/services/auth/device_session.h"

namespace cubbyhold::api::device {

// POST /auth/signout: ends the session of the request's cookie, if any, and tells the browser
// to drop the cookie; always {}.
template <AuthService A, SessionRepository S>
http::Handler PostSignoutHandler(A& auth, S& sessions, std::string public_url) {
  return [&auth, &sessions, public_url = std::move(public_url)](
             http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    const bool https = ViaHttps(auth, c);
    if (auto refused = RefuseCrossSite(c, https, public_url)) co_return refused;
    if (auto secret = SessionSecret(c)) {
      auto ended = co_await sessions.EndBySecret(services::auth::Sha256Hex(*secret));
      if (!ended) co_return ServerError(ended.error());
    }
    c.SetHeader("Set-Cookie", services::auth::ClearedSessionCookie(https));
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::device
