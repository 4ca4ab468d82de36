#pragma once

#include <boost/json/object.hpp>
#include <string>

#include "internal/api/frame.h"
#include "internal/api/v1/auth/token_user.h"
#include "internal/api/v1/user/interfaces.h"
#include "internal/base/text.h"
#include "internal/dto/user.h"
#include "internal/mappers/user.h"

namespace cubbyhold::api::v1::user {

template <UserRepository U, AuthService A, SessionRepository S>
http::Handler UpdateUserHandler(U& users, A& auth, S& sessions) {
  return [&users, &auth, &sessions](http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    // The body; every field is optional, so nothing is validated.
    auto body = DecodeBody<dto::UpdateUserRequest>(c);
    if (!body) co_return body.error();
    // The new name, trimmed, when given.
    std::string name;
    if (body->Username) name = base::TrimSpace(*body->Username);
    // The hash of the trimmed password when given, even when nothing is left of it.
    std::string hash;
    if (body->Password) {
      auto hashed =
          co_await auth.GeneratePasswordHash(std::string(base::TrimSpace(*body->Password)));
      if (!hashed) co_return ServerError(hashed.error());
      hash = std::move(*hashed);
    }
    // Nothing to change is 400 {}.
    if (name.empty() && hash.empty()) co_return Status(400);
    // The user the token names, if it already bore the name when the token was issued; a
    // renamed or removed one is 400 {}, and so is one who took the name over since.
    auto current = TokenName(auth, c);
    if (!current) co_return current.error();
    auto issued = auth.IssuedAt(c);
    if (!issued) co_return Status(400);
    auto user = co_await users.GetNamedSince(std::move(*current), *issued);
    if (!user) co_return user.error().IsNoRows() ? Status(400) : ServerError(user.error());
    auto updated = co_await users.Update(mappers::ToUpdateUserRequest(user->ID, name, hash));
    if (!updated) co_return ServerError(updated.error());
    // Whoever knew the old name or password signs in again everywhere, except on the device
    // the request's token came from.
    auto ended = co_await sessions.EndOthers(user->ID, v1::auth::TokenHash(c));
    if (!ended) co_return ServerError(ended.error());
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::user
