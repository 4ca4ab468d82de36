#pragma once

// What the reminder handlers need of their one collaborator.

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/records.h"
#include "internal/models/requests.h"

namespace cubbyhold::api::v1::notification {

template <class T>
using Async = boost::asio::awaitable<base::Result<T>>;

// No handler here uses a transaction, so the writes are called without one.
template <class R>
concept ThingNotificationRepository = requires(R& r, int64_t thing_id,
                                               models::AddThingNotificationRequest add,
                                               models::UpdateThingNotificationRequest update) {
  { r.Add(add) } -> std::same_as<Async<void>>;
  { r.Delete(thing_id) } -> std::same_as<Async<void>>;
  { r.Get(thing_id) } -> std::same_as<Async<models::ThingNotification>>;
  { r.GetExpired() } -> std::same_as<Async<std::vector<models::ExtThingNotification>>>;
  { r.Update(update) } -> std::same_as<Async<void>>;
};

}  // namespace cubbyhold::api::v1::notification
