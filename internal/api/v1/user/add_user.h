#pragma once

#include <string>

#include "internal/api/frame.h"
#include "internal/api/v1/user/interfaces.h"
#include "internal/base/text.h"
#include "internal/dto/user.h"
#include "internal/mappers/user.h"

namespace cubbyhold::api::v1::user {

template <UserRepository U, AuthService A>
http::Handler AddUserHandler(U& users, A& auth) {
  return [&users, &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto body = DecodeBody<dto::AddUserRequest>(c);
    if (!body) co_return body.error();
    if (auto v = dto::Validate(*body); !v.ok()) {
      WriteValidationFailure(c, v);
      co_return std::nullopt;
    }
    // The hash of the trimmed password; over 72 bytes fails here.
    auto hash = co_await auth.GeneratePasswordHash(std::string(base::TrimSpace(body->Password)));
    if (!hash) co_return ServerError(hash.error());
    // Store the trimmed name with the hash; a duplicate name is the database's error.
    auto id = co_await users.Add(std::string(base::TrimSpace(body->Username)), std::move(*hash));
    if (!id) co_return ServerError(id.error());
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::user
