#pragma once

#include "internal/api/frame.h"
#include "internal/api/v1/auth/interfaces.h"
#include "internal/api/v1/auth/token_user.h"

namespace cubbyhold::api::v1::auth {

// DELETE /api/v1/auth/sessions: signs the token's user out everywhere, this device included.
// Tokens already handed out live on until their expiry; no device gets another.
template <UserRepository U, AuthService A, SessionRepository S>
http::Handler DeleteSessionsHandler(U& users, A& auth, S& sessions) {
  return [&users, &auth, &sessions](http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    auto user = co_await TokenUser(users, auth, c);
    if (!user) co_return user.error();
    if (auto ended = co_await sessions.EndAll(user->ID); !ended) {
      co_return ServerError(ended.error());
    }
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::auth
