#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "internal/api/frame.h"
#include "internal/api/v1/auth/interfaces.h"
#include "internal/services/auth/device_session.h"
#include "internal/services/auth/jwt.h"

namespace cubbyhold::api::v1::auth {

// The user the request's token names, if it already bore the name when the token was issued:
// a renamed or removed one is 403 {}, as at the token check.
template <UserRepository U, AuthService A>
boost::asio::awaitable<base::Result<models::User, HttpError>> TokenUser(U& users, A& auth,
                                                                        const Context& c) {
  auto name = TokenName(auth, c);
  if (!name) co_return name.error();
  auto issued = auth.IssuedAt(c);
  if (!issued) co_return Status(403);
  auto user = co_await users.GetNamedSince(std::move(*name), *issued);
  if (!user) co_return user.error().IsNoRows() ? Status(403) : ServerError(user.error());
  co_return std::move(*user);
}

// The hash the request's bearer token is kept under as a session's last token. The token
// layer admitted the request with exactly one Authorization header.
inline std::string TokenHash(const Context& c) {
  auto token = services::auth::ExtractBearer(c.Get("Authorization"));
  return token ? services::auth::Sha256Hex(*token) : std::string();
}

}  // namespace cubbyhold::api::v1::auth
