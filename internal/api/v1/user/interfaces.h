#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/fwd.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/result.h"
#include "internal/http/context.h"
#include "internal/models/records.h"
#include "internal/models/requests.h"

namespace cubbyhold::api::v1::user {

// What the user handlers call of the user table.
template <class R>
concept UserRepository = requires(R& r, std::string text, int64_t issued_at,
                                  models::UpdateUserRequest update) {
  { r.Add(text, text) } -> std::same_as<boost::asio::awaitable<base::Result<int64_t>>>;
  { r.Get(text) } -> std::same_as<boost::asio::awaitable<base::Result<models::User>>>;
  {
    // Pairs with IssuedAt: the update handler passes the token's name and issue time, and answers
    // 400 when no row comes back.
    r.GetNamedSince(text, issued_at)
    } -> std::same_as<boost::asio::awaitable<base::Result<models::User>>>;
  { r.Update(update) } -> std::same_as<boost::asio::awaitable<base::Result<void>>>;
};

// What they need of the authentication service.
template <class A>
concept AuthService = requires(A& a, const http::Context& c, std::string password) {
  {
    a.GeneratePasswordHash(password)
    } -> std::same_as<boost::asio::awaitable<base::Result<std::string>>>;
  { a.GetClaims(c) } -> std::same_as<base::Result<const boost::json::object*>>;
  { a.IssuedAt(c) } -> std::same_as<std::optional<int64_t>>;
};

// What a change of name or password does to the user's signed-in devices.
template <class R>
concept SessionRepository = requires(R& r, int64_t user_id, std::string token_hash) {
  { r.EndOthers(user_id, token_hash) } -> std::same_as<boost::asio::awaitable<base::Result<void>>>;
};

}  // namespace cubbyhold::api::v1::user
