/*
 * Compile-time contract for a paged store of history entries, queried by thing or by place.
 */
#pragma once

// What the history handlers need of their collaborators.

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/history.h"

namespace cubbyhold::api::v1::history {

template <class T>
using Async = boost::asio::awaitable<base::Result<T>>;

// Both queries must exist even for a handler that uses one, as GetPlaceHistoryHandler calls only
// ForPlace.
template <class R>
concept HistoryRepository = requires(R& r, int64_t id, models::HistoryPage page) {
  { r.ForThing(id, page) } -> std::same_as<Async<std::vector<models::HistoryEntry>>>;
  { r.ForPlace(id, page) } -> std::same_as<Async<std::vector<models::HistoryEntry>>>;
};

}  // namespace cubbyhold::api::v1::history
