#pragma once

// What the pages of reminder mail links need of their collaborators.

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/result.h"
#include "internal/repositories/reminder_link.h"

namespace cubbyhold::api::remind {

template <class T>
using Async = boost::asio::awaitable<base::Result<T>>;

template <class R>
concept LinkRepository = requires(R& r, int64_t id, std::string mac) {
  { r.Lookup(id) } -> std::same_as<Async<std::optional<repositories::LinkedReminder>>>;
  { r.Used(mac) } -> std::same_as<Async<bool>>;
  { r.Use(mac, id, id) } -> std::same_as<Async<bool>>;
};

}  // namespace cubbyhold::api::remind
