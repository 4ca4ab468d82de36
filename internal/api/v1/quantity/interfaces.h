#pragma once

// What the quantity handlers need of their collaborators.

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/field.h"
#include "internal/models/history.h"
#include "internal/models/request_locals.h"
#include "internal/services/db/db.h"

namespace cubbyhold::api::v1::quantity {

template <class T>
using Async = boost::asio::awaitable<base::Result<T>>;

template <class R>
concept QuantityRepository = requires(R& r, int64_t id, models::Quantity q,
                                      services::db::IsolationLevel level, services::db::Tx* tx) {
  { r.BeginTx(level) } -> std::same_as<Async<services::db::Tx>>;
  { r.CommitTx(tx) } -> std::same_as<Async<void>>;
  { r.Get(id, tx) } -> std::same_as<Async<models::Quantity>>;
  { r.List() } -> std::same_as<Async<std::vector<models::Quantity>>>;
  { r.Put(q, tx) } -> std::same_as<Async<models::Quantity>>;
  { r.Adjust(id, id, tx) } -> std::same_as<Async<std::optional<models::Quantity>>>;
  { r.Low() } -> std::same_as<Async<std::vector<models::LowThing>>>;
};

// Where a change of a quantity is recorded, on the change's transaction.
template <class H>
concept QuantityHistory = requires(H& h, models::Change change, std::string user,
                                   services::db::Tx* tx) {
  { h.Record(change, user, tx) } -> std::same_as<Async<void>>;
};

// Who makes the change: the name the request's token carries.
template <class A>
concept Auth = requires(const A& a, const models::RequestLocals& c) {
  {a.GetClaims(c)};
};

}  // namespace cubbyhold::api::v1::quantity
