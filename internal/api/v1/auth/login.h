#pragma once

#include <string>

#include "internal/api/frame.h"
#include "internal/api/v1/auth/interfaces.h"
#include "internal/dto/auth.h"
#include "internal/mappers/user.h"
#include "internal/services/auth/auth.h"

namespace cubbyhold::api::v1::auth {

template <UserRepository U, AuthService A>
http::Handler LoginHandler(U& users, A& auth) {
  return [&users, &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto body = DecodeBody<dto::LoginRequest>(c);
    if (!body) co_return body.error();
    if (auto v = dto::Validate(*body); !v.ok()) {
      WriteValidationFailure(c, v);
      co_return std::nullopt;
    }
    // The user of exactly that name. An unknown name costs the same hashing as a wrong
    // password, so the answer's timing does not tell which names exist.
    auto user = co_await users.Get(body->Username);
    if (!user) {
      if (!user.error().IsNoRows()) co_return ServerError(user.error());
      co_await auth.IsCorrectPassword(body->Password, std::string(services::auth::kDummyHash));
      co_return Status(403);
    }
    // The password exactly as sent; a wrong one gets the same answer as an unknown name.
    if (!co_await auth.IsCorrectPassword(body->Password, user->Password)) co_return Status(403);
    // A new token for the user. Its issue time is known only to the second, so it is issued
    // in a second after the one in which the user got its name: otherwise it could not be
    // told from a token issued to the name's previous holder.
    co_await auth.AwaitSecondAfter(user->NameSetAt);
    auto token = auth.GenerateToken(*user);
    if (!token) co_return ServerError(token.error());
    c.Json(dto::ToJsonText(mappers::ToLoginResponse(std::move(*token))));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::auth
