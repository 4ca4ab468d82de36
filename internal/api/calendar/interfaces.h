/*
 * Shapes checked at compile time, so any class whose calls have these exact return types can serve
 * the feed without a common base class.
 */
#pragma once

// What the calendar feed needs of its collaborators.

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/reminder.h"

namespace cubbyhold::api::calendar {

template <class T>
using Async = boost::asio::awaitable<base::Result<T>>;

template <class C>
concept FeedRepository = requires(C& c, std::string hash) {
  { c.Exists(hash) } -> std::same_as<Async<bool>>;
};

// The feed handler passes the tag first, then the place; nullopt means that filter was absent.
template <class R>
concept ReminderRepository = requires(R& r, std::optional<int64_t> id) {
  { r.Calendar(id, id) } -> std::same_as<Async<std::vector<models::UpcomingReminder>>>;
};

}  // namespace cubbyhold::api::calendar
