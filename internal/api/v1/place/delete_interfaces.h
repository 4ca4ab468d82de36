#pragma once

// What the deletion of a place needs beyond the place table: every table that hangs from a
// place or from the things kept in it, and the file store of the photographs.

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/api/v1/place/interfaces.h"
#include "internal/base/result.h"
#include "internal/models/records.h"
#include "internal/services/db/db.h"

namespace cubbyhold::api::v1::place {

template <class R>
concept PlaceImageRepository = requires(R& r, int64_t id, services::db::Tx* tx) {
  { r.Delete(id, tx) } -> std::same_as<Async<void>>;
  { r.GetByPlaceID(id, tx) } -> std::same_as<Async<std::vector<models::Image>>>;
};

template <class R>
concept ThingRepository = requires(R& r, int64_t id, services::db::Tx* tx) {
  { r.Delete(id, tx) } -> std::same_as<Async<void>>;
};

template <class R>
concept ThingImageRepository = requires(R& r, int64_t id, services::db::Tx* tx) {
  { r.Delete(id, tx) } -> std::same_as<Async<void>>;
  { r.GetByThingID(id, tx) } -> std::same_as<Async<std::vector<models::Image>>>;
};

template <class R>
concept PlaceThingRepository = requires(R& r, int64_t id, services::db::Tx* tx) {
  { r.DeleteThing(id, tx) } -> std::same_as<Async<void>>;
  { r.LockByPlaceID(id, tx) } -> std::same_as<Async<std::vector<int64_t>>>;
};

template <class R>
concept ThingTagRepository = requires(R& r, int64_t thing_id, services::db::Tx* tx) {
  { r.DeleteByThingID(thing_id, tx) } -> std::same_as<Async<void>>;
};

template <class R>
concept ThingNotificationRepository = requires(R& r, int64_t thing_id, services::db::Tx* tx) {
  { r.Delete(thing_id, tx) } -> std::same_as<Async<void>>;
};

template <class R>
concept FileRepository = requires(R& r, std::string image) {
  { r.Delete(image) } -> std::same_as<Async<void>>;
};

}  // namespace cubbyhold::api::v1::place
