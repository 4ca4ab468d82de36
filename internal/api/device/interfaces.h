#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "internal/api/v1/auth/interfaces.h"
#include "internal/base/result.h"
#include "internal/models/device_session.h"

namespace cubbyhold::api::device {

// What the session routes do with the table of device sessions.
template <class R>
concept SessionRepository = requires(R& r, models::NewDeviceSession session, std::string hash,
                                     int64_t id) {
  { r.Create(session) } -> std::same_as<boost::asio::awaitable<base::Result<int64_t>>>;
  { r.Find(hash) } -> std::same_as<boost::asio::awaitable<base::Result<models::SessionHolder>>>;
  { r.Slide(id, hash, hash) } -> std::same_as<boost::asio::awaitable<base::Result<bool>>>;
  { r.EndBySecret(hash) } -> std::same_as<boost::asio::awaitable<base::Result<void>>>;
};

// What they need of the authentication service: the login's steps, and whether a request
// came over HTTPS.
template <class A>
concept AuthService = v1::auth::AuthService<A> &&
    requires(const A& a, const boost::asio::ip::address& peer,
             std::span<const std::string_view> values) {
  { a.ViaHttps(peer, values) } -> std::same_as<bool>;
};

}  // namespace cubbyhold::api::device
