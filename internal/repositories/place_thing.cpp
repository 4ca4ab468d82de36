#include "internal/repositories/place_thing.h"

#include <string_view>

#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace db = services::db;
using models::Result;

namespace {

constexpr std::string_view kGetByThingID =
    "SELECT place_id, thing_id, created_at FROM place_thing WHERE thing_id = $1";
constexpr std::string_view kAdd = "INSERT INTO place_thing (place_id,thing_id) VALUES ($1,$2)";
constexpr std::string_view kUpdatePlace =
    "UPDATE place_thing SET place_id = $1, updated_at = $2 WHERE thing_id = $3";
constexpr std::string_view kDeleteThing = "DELETE FROM place_thing WHERE thing_id = $1";

}  // namespace

PlaceThingRepository InitPlaceThingRepository(std::shared_ptr<db::Pool> db) {
  return PlaceThingRepository(std::move(db));
}

boost::asio::awaitable<Result<models::PlaceThing>> PlaceThingRepository::GetByThingID(
    int64_t thing_id) {
  db::Params params{db::P(thing_id)};
  auto rows = co_await db_->Query(kGetByThingID, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return models::NoRowsError();
  models::PlaceThing out;
  auto place = rows->Int64(0, 0);
  if (!place) co_return place.error();
  out.PlaceID = *place;
  auto thing = rows->Int64(0, 1);
  if (!thing) co_return thing.error();
  out.ThingID = *thing;
  auto created = rows->Time(0, 2);
  if (!created) co_return created.error();
  out.CreatedAt = *created;
  co_return out;
}

boost::asio::awaitable<Result<void>> PlaceThingRepository::Add(models::AddPlaceThingRequest request,
                                                               db::Tx* tx) {
  db::Params params{db::P(request.PlaceID), db::P(request.ThingID)};
  auto rows = co_await db_->Query(tx, kAdd, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

boost::asio::awaitable<Result<void>> PlaceThingRepository::UpdatePlace(
    models::UpdatePlaceThingRequest request, db::Tx* tx) {
  db::Params params{db::P(request.PlaceID), db::P(kNow), db::P(request.ThingID)};
  auto rows = co_await db_->Query(tx, kUpdatePlace, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

boost::asio::awaitable<Result<void>> PlaceThingRepository::DeleteThing(int64_t thing_id,
                                                                       db::Tx* tx) {
  db::Params params{db::P(thing_id)};
  auto rows = co_await db_->Query(tx, kDeleteThing, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

}  // namespace cubbyhold::repositories
