#pragma once

// What the reminder handlers need of their collaborators.

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/history.h"
#include "internal/models/records.h"
#include "internal/models/reminder.h"
#include "internal/models/reminder_delivery.h"
#include "internal/models/request_locals.h"
#include "internal/services/db/db.h"

namespace cubbyhold::api::v1::reminder {

template <class T>
using Async = boost::asio::awaitable<base::Result<T>>;

template <class R>
concept ReminderRepository = requires(R& r, int64_t thing_id, models::Reminder reminder,
                                      models::Timestamp t, std::optional<models::Timestamp> at,
                                      services::db::Tx* tx, models::Change change, std::string by) {
  { r.Get(thing_id) } -> std::same_as<Async<models::Reminder>>;
  { r.Put(reminder) } -> std::same_as<Async<void>>;
  { r.Put(reminder, change, by) } -> std::same_as<Async<models::Reminder>>;
  { r.Move(thing_id, t, t, at) } -> std::same_as<Async<bool>>;
  { r.Move(thing_id, t, t, at, change, by) } -> std::same_as<Async<bool>>;
  { r.Remove(thing_id, at) } -> std::same_as<Async<bool>>;
  { r.Remove(thing_id, at, tx) } -> std::same_as<Async<bool>>;
  { r.Remove(thing_id, t, change, by) } -> std::same_as<Async<bool>>;
  { r.UpcomingRows(t) } -> std::same_as<Async<services::db::Rows>>;
};

// The history the reminder's changes go into, each on the transaction of its change.
template <class H>
concept ReminderHistory = requires(H& h, models::Change change, std::string user,
                                   services::db::IsolationLevel level, services::db::Tx* tx) {
  { h.BeginTx(level) } -> std::same_as<Async<services::db::Tx>>;
  { h.CommitTx(tx) } -> std::same_as<Async<void>>;
  { h.Record(change, user, tx) } -> std::same_as<Async<void>>;
};

// The trash that keeps a reminder before its deletion, when it is on.
template <class T>
concept ReminderTrash = requires(T& t, int64_t thing_id, std::string by, services::db::Tx* tx) {
  { t.Enabled() } -> std::same_as<bool>;
  { t.KeepReminder(thing_id, by, tx) } -> std::same_as<Async<int64_t>>;
};

template <class R>
concept DeliveryRepository = requires(R& r, int64_t user_id, models::ReminderSettings settings) {
  { r.GetSettings(user_id) } -> std::same_as<Async<std::optional<models::ReminderSettings>>>;
  { r.PutSettings(settings) } -> std::same_as<Async<void>>;
  { r.Recent(user_id, user_id) } -> std::same_as<Async<std::vector<models::DeliveryRecord>>>;
};

// The nonces the users' webhook secrets are derived from.
template <class S>
concept SecretRepository = requires(S& s, int64_t user_id, std::string nonce) {
  { s.Put(user_id, nonce) } -> std::same_as<Async<void>>;
  { s.Get(user_id) } -> std::same_as<Async<std::optional<std::string>>>;
};

// The users' calendar feed tokens, kept as hashes.
template <class C>
concept CalendarRepository = requires(C& c, int64_t user_id, std::string hash) {
  { c.Put(user_id, hash) } -> std::same_as<Async<void>>;
  { c.Remove(user_id) } -> std::same_as<Async<bool>>;
};

// Whether a webhook URL may be reached (its host resolves to addresses webhooks may reach).
template <class W>
concept WebhookCheck = requires(const W& w, std::string url) {
  { w.Check(url) } -> std::same_as<Async<void>>;
};

// Sends a test on one channel ("mail", or "webhook " and the URL): the outcome's text.
template <class S>
concept TestSender = requires(const S& s, const models::ReminderSettings& settings,
                              const std::optional<std::string>& nonce, std::string_view channel,
                              int64_t user_id) {
  { s.SendTest(settings, nonce, channel) } -> std::same_as<Async<std::string>>;
  { s.Secrets().Secret(user_id, channel) } -> std::convertible_to<std::string>;
};

// The users' rows, found by the name their token carries.
template <class R>
concept UserRepository = requires(R& r, std::string name) {
  { r.Get(name) } -> std::same_as<Async<models::User>>;
};

template <class A>
concept Auth = requires(const A& a, const models::RequestLocals& c) {
  {a.GetClaims(c)};
};

}  // namespace cubbyhold::api::v1::reminder
