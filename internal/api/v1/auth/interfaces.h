/*
 * States as concepts what the auth handlers need of their user table, authentication service and
 * session table, so that a type which does not fit is refused at compile time. Return types must
 * match exactly, since same_as accepts no conversion. Repository calls are awaited and yield a
 * base::Result, so a failure is a value to test.
 */
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/json/fwd.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/http/context.h"
#include "internal/models/device_session.h"
#include "internal/models/records.h"
#include "internal/services/auth/login_gate.h"

namespace cubbyhold::api::v1::auth {

// What the login and the token check read of the user table.
template <class R>
concept UserRepository = requires(R& r, std::string name, int64_t issued_at) {
  { r.Get(name) } -> std::same_as<boost::asio::awaitable<base::Result<models::User>>>;
  {
    // TokenUser passes the token's issue second here; a no-rows error becomes 403, another failure
    // a server error.
    r.GetNamedSince(name, issued_at)
    } -> std::same_as<boost::asio::awaitable<base::Result<models::User>>>;
};

// What they need of the authentication service.
template <class A>
concept AuthService = requires(A& a, const models::User& user, const http::Context& c,
                               std::string text, std::span<const std::string_view> forwarded) {
  { a.GenerateToken(user) } -> std::same_as<base::Result<std::string>>;
  { a.GetClaims(c) } -> std::same_as<base::Result<const boost::json::object*>>;
  { a.IssuedAt(c) } -> std::same_as<std::optional<int64_t>>;
  { a.AwaitSecondAfter(user.NameSetAt) } -> std::same_as<boost::asio::awaitable<void>>;
  { a.IsCorrectPassword(text, text) } -> std::same_as<boost::asio::awaitable<bool>>;
  { a.LoginClient(c.peer, forwarded) } -> std::same_as<boost::asio::ip::address>;
  {
    // Not awaited, so a refusal costs no queueing. SignIn keeps the ticket through the password
    // check and then releases it.
    a.AdmitLogin(text, c.peer)
    }
    -> std::same_as<base::Result<services::auth::LoginGate::Ticket, services::auth::LoginRefusal>>;
};

// What the session list routes do with the table of device sessions.
template <class R>
concept SessionRepository = requires(R& r, int64_t id, std::string hash) {
  {
    // The hash is TokenHash's, of the request's own bearer token. End's false, unlike an error,
    // becomes a 404.
    r.List(id, hash)
    } -> std::same_as<boost::asio::awaitable<base::Result<std::vector<models::DeviceSession>>>>;
  { r.End(id, id) } -> std::same_as<boost::asio::awaitable<base::Result<bool>>>;
  { r.EndAll(id) } -> std::same_as<boost::asio::awaitable<base::Result<void>>>;
};

}  // namespace cubbyhold::api::v1::auth
