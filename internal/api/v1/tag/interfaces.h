/*
 * Concepts that the handler templates are constrained by, so any type with these calls can stand
 * behind a handler, and a mismatch fails at compile time. Every repository call is a coroutine
 * yielding a Result, so handlers await it and test for an error before using the value. Return
 * types must match exactly; one that merely converts is not accepted.
 */
#pragma once

// What the tag handlers need of their collaborators.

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

namespace cubbyhold::api::v1::tag {

template <class T>
using Async = boost::asio::awaitable<base::Result<T>>;

// Get must report a missing tag as an error whose IsNoRows() is true, since handlers turn that
// into 400 or 404. Writes take a transaction pointer: deletion passes the one from BeginTx and
// ends with CommitTx, while the update handler passes null.
template <class R>
concept TagRepository = requires(R& r, int64_t id, services::db::IsolationLevel level,
                                 services::db::Tx* tx, models::AddTagRequest add,
                                 models::UpdateTagRequest update) {
  { r.Add(add, tx) } -> std::same_as<Async<int64_t>>;
  { r.BeginTx(level) } -> std::same_as<Async<services::db::Tx>>;
  { r.CommitTx(tx) } -> std::same_as<Async<void>>;
  { r.Delete(id, tx) } -> std::same_as<Async<void>>;
  { r.Get(id) } -> std::same_as<Async<models::Tag>>;
  { r.GetAll() } -> std::same_as<Async<std::vector<models::Tag>>>;
  { r.GetByThingID(id) } -> std::same_as<Async<std::vector<models::Tag>>>;
  { r.Update(update, tx) } -> std::same_as<Async<void>>;
};

// Add and Delete take the history change and its author along with the link; a false result is
// answered with 400. DeleteByTagID takes the transaction that also deletes the tag.
template <class R>
concept ThingTagRepository = requires(R& r, int64_t id, services::db::Tx* tx,
                                      models::AddThingTagRequest add,
                                      models::DeleteThingTagRequest remove, models::Change change,
                                      std::string by) {
  { r.Add(add, change, by) } -> std::same_as<Async<bool>>;
  { r.Delete(remove, change, by) } -> std::same_as<Async<bool>>;
  { r.DeleteByTagID(id, tx) } -> std::same_as<Async<void>>;
};

// The trash that keeps a tag with its links before its deletion, when it is on.
template <class T>
concept TagTrash = requires(T& t, int64_t id, std::string by, services::db::Tx* tx) {
  { t.Enabled() } -> std::same_as<bool>;
  { t.KeepTag(id, by, tx) } -> std::same_as<Async<int64_t>>;
};

// Who changes: the name the request's token carries.
template <class A>
concept TokenClaims = requires(const A& a, const http::Context& c) {
  { a.GetClaims(c) } -> std::same_as<base::Result<const boost::json::object*>>;
};

}  // namespace cubbyhold::api::v1::tag
