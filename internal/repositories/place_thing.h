#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/records.h"
#include "internal/models/requests.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// Which place holds each thing (table place_thing, one row per thing). Its writes join a
// transaction begun through another repository.
class PlaceThingRepository {
 public:
  explicit PlaceThingRepository(std::shared_ptr<services::db::Pool> db) : db_(std::move(db)) {}

  boost::asio::awaitable<base::Result<models::PlaceThing>> GetByThingID(int64_t thing_id);
  boost::asio::awaitable<base::Result<void>> Add(models::AddPlaceThingRequest request,
                                                 services::db::Tx* tx = nullptr);
  boost::asio::awaitable<base::Result<void>> UpdatePlace(models::UpdatePlaceThingRequest request,
                                                         services::db::Tx* tx = nullptr);
  boost::asio::awaitable<base::Result<void>> DeleteThing(int64_t thing_id,
                                                         services::db::Tx* tx = nullptr);

  // The row locks that moves and deletions of things take until their transaction ends: the
  // link row and then the thing row, always in this order, so that they cannot deadlock. A
  // move waits for a deletion that holds them and then finds the thing gone; a deletion waits
  // for a move and then sees where the thing went.
  //
  // Locks one thing; its place, or the no-rows error when there is no such thing with a link.
  boost::asio::awaitable<base::Result<int64_t>> LockThing(int64_t thing_id, services::db::Tx* tx);
  // Locks every thing kept in the place; their identifiers.
  boost::asio::awaitable<base::Result<std::vector<int64_t>>> LockByPlaceID(int64_t place_id,
                                                                           services::db::Tx* tx);

 private:
  std::shared_ptr<services::db::Pool> db_;
};

PlaceThingRepository InitPlaceThingRepository(std::shared_ptr<services::db::Pool> db);

}  // namespace cubbyhold::repositories
