#pragma once

// What the reminder handlers need of their collaborators.

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/reminder.h"

namespace cubbyhold::api::v1::reminder {

template <class T>
using Async = boost::asio::awaitable<base::Result<T>>;

template <class R>
concept ReminderRepository = requires(R& r, int64_t thing_id, models::Reminder reminder,
                                      models::Timestamp t, std::optional<models::Timestamp> at) {
  { r.Get(thing_id) } -> std::same_as<Async<models::Reminder>>;
  { r.Put(reminder) } -> std::same_as<Async<void>>;
  { r.Move(thing_id, t, t, at) } -> std::same_as<Async<bool>>;
  { r.Remove(thing_id, at) } -> std::same_as<Async<bool>>;
  { r.Upcoming(t) } -> std::same_as<Async<std::vector<models::UpcomingReminder>>>;
};

}  // namespace cubbyhold::api::v1::reminder
