#pragma once

// What the reminder handlers need of their one collaborator.

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/http/context.h"
#include "internal/models/history.h"
#include "internal/models/records.h"
#include "internal/models/requests.h"
#include "internal/services/db/db.h"

namespace cubbyhold::api::v1::notification {

template <class T>
using Async = boost::asio::awaitable<base::Result<T>>;

// Only the deletion uses a transaction (the one that keeps the reminder in the trash).
template <class R>
concept ThingNotificationRepository = requires(R& r, int64_t thing_id,
                                               models::AddThingNotificationRequest add,
                                               models::UpdateThingNotificationRequest update,
                                               services::db::Tx* tx) {
  { r.Add(add) } -> std::same_as<Async<void>>;
  { r.Delete(thing_id) } -> std::same_as<Async<void>>;
  { r.Delete(thing_id, tx) } -> std::same_as<Async<void>>;
  { r.Get(thing_id) } -> std::same_as<Async<models::ThingNotification>>;
  { r.GetExpiredRows() } -> std::same_as<Async<services::db::Rows>>;
  { r.Update(update) } -> std::same_as<Async<void>>;
};

// The trash that keeps the reminder, and the thing's history that records its removal, on the
// deleting transaction.
template <class T>
concept ReminderTrash = requires(T& t, int64_t thing_id, std::string by,
                                 services::db::IsolationLevel level, services::db::Tx* tx) {
  { t.BeginTx(level) } -> std::same_as<Async<services::db::Tx>>;
  { t.CommitTx(tx) } -> std::same_as<Async<void>>;
  { t.Enabled() } -> std::same_as<bool>;
  { t.KeepReminder(thing_id, by, tx) } -> std::same_as<Async<int64_t>>;
};

template <class R>
concept HistoryRecorder = requires(R& r, models::Change change, std::string user,
                                   services::db::Tx* tx) {
  { r.Record(change, user, tx) } -> std::same_as<Async<void>>;
};

// Who deletes: the name the request's token carries.
template <class A>
concept TokenClaims = requires(const A& a, const http::Context& c) {
  { a.GetClaims(c) } -> std::same_as<base::Result<const boost::json::object*>>;
};

}  // namespace cubbyhold::api::v1::notification
