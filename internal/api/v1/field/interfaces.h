/*
 * States at compile time what the field handlers may ask of storage, so that they can be templates
 * over any repository that fits. Writes that belong together share a Tx obtained from BeginTx,
 * passed by pointer to each call and ended by CommitTx.
 */
#pragma once

// What the field handlers need of their collaborators.

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/field.h"
#include "internal/models/reminder.h"
#include "internal/services/db/db.h"

namespace cubbyhold::api::v1::field {

template <class T>
using Async = boost::asio::awaitable<base::Result<T>>;

// Return types must match exactly; a merely convertible one fails the concept. The handlers answer
// 404 when Update yields false or when Delete or Values yields an empty optional, so these must
// stay distinct from errors.
template <class R>
concept FieldRepository = requires(R& r, int64_t id, models::Field f,
                                   std::vector<std::string> options, models::FieldOwner owner,
                                   std::vector<models::FieldValue> values,
                                   models::FieldFilter filter, services::db::IsolationLevel level,
                                   services::db::Tx* tx) {
  { r.BeginTx(level) } -> std::same_as<Async<services::db::Tx>>;
  { r.CommitTx(tx) } -> std::same_as<Async<void>>;
  { r.List() } -> std::same_as<Async<std::vector<models::Field>>>;
  { r.Get(id) } -> std::same_as<Async<models::Field>>;
  { r.Add(f) } -> std::same_as<Async<int64_t>>;
  { r.Update(f) } -> std::same_as<Async<bool>>;
  { r.Delete(id, tx) } -> std::same_as<Async<std::optional<int64_t>>>;
  { r.CountValues(id) } -> std::same_as<Async<int64_t>>;
  { r.CountOutside(id, options) } -> std::same_as<Async<int64_t>>;
  {
    // The outer optional tells an unknown owner from one with an empty list. `tx` may be null, as
    // the plain read of values passes it.
    r.Values(owner, id, tx)
    } -> std::same_as<Async<std::optional<std::vector<models::FieldValue>>>>;
  { r.PutValues(owner, id, values, tx) } -> std::same_as<Async<void>>;
  { r.Filter(filter, true) } -> std::same_as<Async<std::vector<models::FieldHit>>>;
};

// Where a "remind" date field puts its date.
template <class R>
concept ReminderRepository = requires(R& r, models::Reminder reminder) {
  { r.Put(reminder) } -> std::same_as<Async<void>>;
};

}  // namespace cubbyhold::api::v1::field
