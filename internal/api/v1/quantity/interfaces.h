/*
 * Compile-time contracts for the handler templates: a repository type that lacks one of these
 * calls, or returns another type from it, is refused where a handler is instantiated.
 */
#pragma once

// What the quantity handlers need of their collaborators.

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/field.h"
#include "internal/models/request_locals.h"
#include "internal/services/db/db.h"

namespace cubbyhold::api::v1::quantity {

// Awaiting yields a Result, so callers check for an error before they read the value.
template <class T>
using Async = boost::asio::awaitable<base::Result<T>>;

// In Adjust the second id merely stands for the int64 amount. Its empty optional means nothing was
// changed, which is not an error.
template <class R>
concept QuantityRepository = requires(R& r, int64_t id, models::Quantity q, std::string by,
                                      services::db::Tx* tx) {
  { r.Get(id, tx) } -> std::same_as<Async<models::Quantity>>;
  { r.List() } -> std::same_as<Async<std::vector<models::Quantity>>>;
  { r.Put(q, by) } -> std::same_as<Async<models::Quantity>>;
  { r.Adjust(id, id, by) } -> std::same_as<Async<std::optional<models::Quantity>>>;
  { r.Low() } -> std::same_as<Async<std::vector<models::LowThing>>>;
};

// Who makes the change: the name the request's token carries.
template <class A>
concept Auth = requires(const A& a, const models::RequestLocals& c) {
  {a.GetClaims(c)};
};

}  // namespace cubbyhold::api::v1::quantity
