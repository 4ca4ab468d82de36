#pragma once

// What the deletion of a place needs beyond the place table: the cascade over every table that
// hangs from a place, and the file store of the photographs.

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <string>

#include "internal/api/v1/place/interfaces.h"
#include "internal/models/records.h"
#include "internal/services/db/db.h"

namespace cubbyhold::api::v1::place {

template <class R>
concept PlaceCascade = requires(R& r, int64_t id, services::db::Tx* tx) {
  { r.DeletePlaceRows(id, tx) } -> std::same_as<Async<models::PlaceDeletion>>;
};

template <class R>
concept FileRepository = requires(R& r, std::string image) {
  { r.Delete(image) } -> std::same_as<Async<void>>;
};

}  // namespace cubbyhold::api::v1::place
