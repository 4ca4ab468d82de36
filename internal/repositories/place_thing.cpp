/*
 * Keeps the link between a thing and the place that holds it, with one statement per operation and
 * no transaction handling of its own. To move or delete a thing, a caller takes LockThing or
 * LockByPlaceID first and then calls UpdatePlace or DeleteThing on the same transaction, because
 * the row locks last only until it ends. The writes do not report whether a row matched; the lock
 * methods do, through the no-rows error or the list of identifiers.
 */
#include "internal/repositories/place_thing.h"

#include <string_view>

#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace db = services::db;
using base::Result;

namespace {

constexpr std::string_view kGetByThingID =
    "SELECT place_id, thing_id, created_at FROM place_thing WHERE thing_id = $1";
constexpr std::string_view kAdd = "INSERT INTO place_thing (place_id,thing_id) VALUES ($1,$2)";
constexpr std::string_view kUpdatePlace =
    "UPDATE place_thing SET place_id = $1, updated_at = $2 WHERE thing_id = $3";
// This removes the link row, not the row in thing.
constexpr std::string_view kDeleteThing = "DELETE FROM place_thing WHERE thing_id = $1";
// FOR UPDATE without OF locks the rows of both tables, link row first for each result row.
constexpr std::string_view kLockThing =
    "SELECT pt.place_id FROM place_thing pt JOIN thing t ON t.id = pt.thing_id WHERE "
    "pt.thing_id = $1 FOR UPDATE";
// Sorting by thing_id makes two transactions that lock overlapping sets take the rows in the same
// order: with things 4 and 9, both ask for 4 first, so neither holds 9 while waiting for 4.
constexpr std::string_view kLockByPlaceID =
    "SELECT pt.thing_id FROM place_thing pt JOIN thing t ON t.id = pt.thing_id WHERE "
    "pt.place_id = $1 ORDER BY pt.thing_id FOR UPDATE";

}  // namespace

PlaceThingRepository InitPlaceThingRepository(std::shared_ptr<db::Pool> db) {
  return PlaceThingRepository(std::move(db));
}

// The select leaves out updated_at, so the record tells when the link was made, not when the thing
// was last moved.
boost::asio::awaitable<Result<models::PlaceThing>> PlaceThingRepository::GetByThingID(
    int64_t thing_id) {
  db::Params params{db::P(thing_id)};
  auto rows = co_await db_->Query(kGetByThingID, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return base::NoRowsError();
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

// Under read committed, PostgreSQL re-reads a row it had to wait for, so after a concurrent move
// commits, the place returned is the new one, not the one held before the wait.
boost::asio::awaitable<Result<int64_t>> PlaceThingRepository::LockThing(int64_t thing_id,
                                                                        db::Tx* tx) {
  db::Params params{db::P(thing_id)};
  auto rows = co_await db_->Query(tx, kLockThing, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return rows->Int64(0, 0);
}

// Only links that the statement finds are locked. PlaceRepository::LockRow on the same place,
// taken first, keeps others from being added meanwhile. An empty place gives an empty vector, not
// an error.
boost::asio::awaitable<Result<std::vector<int64_t>>> PlaceThingRepository::LockByPlaceID(
    int64_t place_id, db::Tx* tx) {
  db::Params params{db::P(place_id)};
  auto rows = co_await db_->Query(tx, kLockByPlaceID, std::move(params));
  if (!rows) co_return rows.error();
  std::vector<int64_t> ids;
  ids.reserve(rows->Size());
  for (int r = 0; r < rows->Size(); ++r) {
    auto id = rows->Int64(r, 0);
    if (!id) co_return id.error();
    ids.push_back(*id);
  }
  co_return ids;
}

}  // namespace cubbyhold::repositories
