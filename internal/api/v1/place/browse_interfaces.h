#pragma once

// What the place counts and the deletion that keeps a place's contents need.

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/api/v1/place/interfaces.h"
#include "internal/models/browse.h"
#include "internal/services/db/db.h"

namespace cubbyhold::api::v1::place {

template <class R>
concept PlaceBrowse = requires(R& r) {
  { r.PlaceCounts() } -> std::same_as<Async<std::vector<models::PlaceCount>>>;
};

template <class R>
concept PlaceKeepingCascade = requires(R& r, int64_t id, std::string by, services::db::Tx* tx) {
  { r.DeletePlaceKeepingContents(id, by, tx) } -> std::same_as<Async<models::PlaceKeepingDeletion>>;
};

}  // namespace cubbyhold::api::v1::place
