#pragma once

#include <string>

#include "internal/api/frame.h"
#include "internal/api/v1/auth/interfaces.h"
#include "internal/dto/user.h"
#include "internal/mappers/user.h"

namespace cubbyhold::api::v1::auth {

template <UserRepository U, AuthService A>
http::Handler CheckAuthHandler(U& users, A& auth) {
  return [&users, &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto name = TokenName(auth, c);
    if (!name) co_return name.error();
    // The user, if it already bore the name when the token was issued; a renamed or removed one
    // is 403 {}, and so is a user who took the name over after the token was issued.
    auto issued = auth.IssuedAt(c);
    if (!issued) co_return Status(403);
    auto user = co_await users.GetNamedSince(std::move(*name), *issued);
    if (!user) co_return user.error().IsNoRows() ? Status(403) : ServerError(user.error());
    // No times are shown, so no zone is applied.
    c.Json(dto::ToJsonText(mappers::ToUserResponse(*user)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::auth
