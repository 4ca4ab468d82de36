#pragma once

#include "internal/api/frame.h"
#include "internal/api/v1/auth/interfaces.h"
#include "internal/api/v1/auth/token_user.h"

namespace cubbyhold::api::v1::auth {

// DELETE /api/v1/auth/sessions/:sessionId: ends one of the token's user's sessions; one that
// is not the user's (or no longer live) is 404, whoever holds it.
template <UserRepository U, AuthService A, SessionRepository S>
http::Handler DeleteSessionHandler(U& users, A& auth, S& sessions) {
  return [&users, &auth, &sessions](http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    auto user = co_await TokenUser(users, auth, c);
    if (!user) co_return user.error();
    auto ended = co_await sessions.End(user->ID, c.IntParam("sessionId"));
    if (!ended) co_return ServerError(ended.error());
    if (!*ended) co_return HttpError{404, "no such session"};
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::auth
