#pragma once

// What the deletion of a place needs beyond the place table: the cascade over every table that
// hangs from a place, and the file store of the photographs.

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/api/v1/place/interfaces.h"
#include "internal/http/context.h"
#include "internal/models/records.h"
#include "internal/services/db/db.h"

namespace cubbyhold::api::v1::place {

template <class R>
concept PlaceCascade = requires(R& r, int64_t id, std::string by, services::db::Tx* tx) {
  { r.DeletePlaceRows(id, by, tx) } -> std::same_as<Async<models::PlaceDeletion>>;
};

// The files go into the trash when it kept the rows, else they are removed.
template <class R>
concept FileRepository = requires(R& r, std::string image, int64_t record,
                                  std::vector<std::string> names) {
  { r.Delete(image) } -> std::same_as<Async<void>>;
  { r.MoveToTrash(record, names) } -> std::same_as<base::Result<void>>;
};

}  // namespace cubbyhold::api::v1::place
