#pragma once

#include "internal/api/frame.h"
#include "internal/api/v1/auth/interfaces.h"
#include "internal/api/v1/auth/token_user.h"
#include "internal/mappers/device_session.h"

namespace cubbyhold::api::v1::auth {

// GET /api/v1/auth/sessions: the token's user's signed-in devices, the last used first; the
// one the request's token was last handed out to is marked current.
template <UserRepository U, AuthService A, SessionRepository S>
http::Handler ListSessionsHandler(U& users, A& auth, S& sessions) {
  return [&users, &auth, &sessions](http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    auto user = co_await TokenUser(users, auth, c);
    if (!user) co_return user.error();
    auto list = co_await sessions.List(user->ID, TokenHash(c));
    if (!list) co_return ServerError(list.error());
    c.Json(mappers::ToSessionsJson(*list));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::auth
