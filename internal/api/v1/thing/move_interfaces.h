#pragma once

// What the move of several things needs: the row locks of single moves, taken for many.

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/api/v1/thing/interfaces.h"
#include "internal/services/db/db.h"

namespace cubbyhold::api::v1::thing {

template <class R>
concept ThingMover = requires(R& r, int64_t id, const std::vector<int64_t>& ids,
                              services::db::IsolationLevel level, services::db::Tx* tx,
                              std::string by) {
  { r.BeginTx(level) } -> std::same_as<Async<services::db::Tx>>;
  { r.CommitTx(tx) } -> std::same_as<Async<void>>;
  { r.LockTarget(id, tx) } -> std::same_as<Async<bool>>;
  { r.LockThings(ids, tx) } -> std::same_as<Async<std::vector<int64_t>>>;
  { r.MoveThings(ids, id, by, tx) } -> std::same_as<Async<int64_t>>;
};

}  // namespace cubbyhold::api::v1::thing
