#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/fwd.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>

#include "internal/http/context.h"
#include "internal/models/records.h"
#include "internal/models/requests.h"
#include "internal/models/result.h"

namespace cubbyhold::api::v1::user {

// What the user handlers call of the user table.
template <class R>
concept UserRepository = requires(R& r, std::string text, int64_t issued_at,
                                  models::UpdateUserRequest update) {
  { r.Add(text, text) } -> std::same_as<boost::asio::awaitable<models::Result<int64_t>>>;
  { r.Get(text) } -> std::same_as<boost::asio::awaitable<models::Result<models::User>>>;
  {
    r.GetNamedSince(text, issued_at)
    } -> std::same_as<boost::asio::awaitable<models::Result<models::User>>>;
  { r.Update(update) } -> std::same_as<boost::asio::awaitable<models::Result<void>>>;
};

// What they need of the authentication service.
template <class A>
concept AuthService = requires(A& a, const http::Context& c, std::string password) {
  {
    a.GeneratePasswordHash(password)
    } -> std::same_as<boost::asio::awaitable<models::Result<std::string>>>;
  { a.GetClaims(c) } -> std::same_as<const boost::json::object&>;
  { a.IssuedAt(c) } -> std::same_as<std::optional<int64_t>>;
};

}  // namespace cubbyhold::api::v1::user
