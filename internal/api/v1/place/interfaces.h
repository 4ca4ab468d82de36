/*
 * States at compile time what the place handlers need of the place table and of the token reader,
 * so that a handler template accepts a type only if it has these calls. Handlers that write in a
 * transaction get it from BeginTx, pass its pointer to the calls that must share it, and end with
 * CommitTx. For a move, LockMoves comes before IsDescendantOrSelf and Update.
 */
#pragma once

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

namespace cubbyhold::api::v1::place {

// Awaiting it gives a base::Result, which callers test before reading the value. The concepts
// compare with std::same_as, so a call returning another awaitable type, even a convertible one,
// does not satisfy them.
template <class T>
using Async = boost::asio::awaitable<base::Result<T>>;

// What the place handlers call of the place table.
template <class R>
concept PlaceRepository = requires(R& r, int64_t id, models::AddPlaceRequest add,
                                   models::UpdatePlaceRequest update, services::db::Tx* tx,
                                   services::db::IsolationLevel level, models::Change change,
                                   std::string by) {
  { r.Add(add, change, by) } -> std::same_as<Async<models::Place>>;
  { r.BeginTx(level) } -> std::same_as<Async<services::db::Tx>>;
  { r.CommitTx(tx) } -> std::same_as<Async<void>>;
  { r.Get(id) } -> std::same_as<Async<models::Place>>;
  { r.GetCounted(id) } -> std::same_as<Async<models::Counted<models::Place>>>;
  { r.GetAll() } -> std::same_as<Async<std::vector<models::Place>>>;
  { r.GetAllRows() } -> std::same_as<Async<services::db::Rows>>;
  { r.GetNestedPlaces(id) } -> std::same_as<Async<std::vector<models::Place>>>;
  { r.GetNestedPlaces(id, tx) } -> std::same_as<Async<std::vector<models::Place>>>;
  { r.Update(update, by, tx) } -> std::same_as<Async<models::Place>>;
  { r.LockMoves(tx) } -> std::same_as<Async<void>>;
  { r.IsDescendantOrSelf(id, id, tx) } -> std::same_as<Async<bool>>;
};

// Who deletes or changes: the name the request's token carries.
template <class A>
concept TokenClaims = requires(const A& a, const http::Context& c) {
  { a.GetClaims(c) } -> std::same_as<base::Result<const boost::json::object*>>;
};

}  // namespace cubbyhold::api::v1::place
