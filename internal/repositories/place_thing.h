#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>

#include "internal/models/records.h"
#include "internal/models/requests.h"
#include "internal/models/result.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// Which place holds each thing (table place_thing, one row per thing). Its writes join a
// transaction begun through another repository.
class PlaceThingRepository {
 public:
  explicit PlaceThingRepository(std::shared_ptr<services::db::Pool> db) : db_(std::move(db)) {}

  boost::asio::awaitable<models::Result<models::PlaceThing>> GetByThingID(int64_t thing_id);
  boost::asio::awaitable<models::Result<void>> Add(models::AddPlaceThingRequest request,
                                                   services::db::Tx* tx = nullptr);
  boost::asio::awaitable<models::Result<void>> UpdatePlace(models::UpdatePlaceThingRequest request,
                                                           services::db::Tx* tx = nullptr);
  boost::asio::awaitable<models::Result<void>> DeleteThing(int64_t thing_id,
                                                           services::db::Tx* tx = nullptr);

 private:
  std::shared_ptr<services::db::Pool> db_;
};

PlaceThingRepository InitPlaceThingRepository(std::shared_ptr<services::db::Pool> db);

}  // namespace cubbyhold::repositories
