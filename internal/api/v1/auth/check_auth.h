#pragma once

#include <string>

#include "internal/api/frame.h"
#include "internal/api/v1/auth/interfaces.h"
#include "internal/api/v1/auth/token_user.h"
#include "internal/dto/user.h"
#include "internal/mappers/user.h"

namespace cubbyhold::api::v1::auth {

template <UserRepository U, AuthService A>
http::Handler CheckAuthHandler(U& users, A& auth) {
  return [&users, &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    // A user who took the name over after the token was issued is 403 {} too.
    auto user = co_await TokenUser(users, auth, c);
    if (!user) co_return user.error();
    // No times are shown, so no zone is applied.
    c.Json(dto::ToJsonText(mappers::ToUserResponse(*user)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::auth
