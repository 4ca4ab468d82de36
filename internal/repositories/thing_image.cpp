#include "internal/repositories/thing_image.h"

#include <string_view>

#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace db = services::db;
using models::Result;

namespace {

constexpr std::string_view kAdd = "INSERT INTO thing_image (thing_id,image) VALUES ($1,$2)";
constexpr std::string_view kGet =
    "SELECT id, image, thing_id, created_at FROM thing_image WHERE id = $1";
constexpr std::string_view kGetByThingID =
    "SELECT id, image, thing_id, created_at FROM thing_image WHERE thing_id = $1 ORDER BY "
    "created_at DESC";
// Walks the tree down from $1 (the place itself included) and joins the things kept in each
// place; it ends because the tree is acyclic.
constexpr std::string_view kGetByPlaceID =
    "WITH RECURSIVE cte (id, parent_id) AS (SELECT id, parent_id FROM place WHERE id = $1 UNION "
    "ALL SELECT p.id, p.parent_id FROM place p INNER JOIN cte ON p.parent_id = cte.id )SELECT "
    "ti.id, ti.image, ti.thing_id, ti.created_at FROM cte, place_thing pt, thing_image ti WHERE "
    "pt.place_id = cte.id AND pt.thing_id = ti.thing_id ORDER BY ti.created_at DESC";
constexpr std::string_view kDelete = "DELETE FROM thing_image WHERE id = $1";

// Columns: id, image, thing_id, created_at.
Result<models::Image> ReadImage(const db::Rows& rows, int r) {
  models::Image image;
  auto id = rows.Int64(r, 0);
  if (!id) return id.error();
  image.ID = *id;
  auto name = rows.String(r, 1);
  if (!name) return name.error();
  image.Image = std::move(*name);
  auto thing = rows.OptionalInt64(r, 2);
  if (!thing) return thing.error();
  image.ThingID = *thing;
  auto created = rows.Time(r, 3);
  if (!created) return created.error();
  image.CreatedAt = *created;
  return image;
}

Result<std::vector<models::Image>> ReadImages(const db::Rows& rows) {
  std::vector<models::Image> out;
  out.reserve(rows.Size());
  for (int r = 0; r < rows.Size(); ++r) {
    auto image = ReadImage(rows, r);
    if (!image) return image.error();
    out.push_back(std::move(*image));
  }
  return out;
}

}  // namespace

ThingImageRepository InitThingImageRepository(std::shared_ptr<db::Pool> db) {
  return ThingImageRepository(std::move(db));
}

boost::asio::awaitable<Result<db::Tx>> ThingImageRepository::BeginTx(db::IsolationLevel level) {
  co_return co_await repositories::BeginTx(*db_, level);
}

boost::asio::awaitable<Result<void>> ThingImageRepository::CommitTx(db::Tx* tx) {
  co_return co_await repositories::CommitTx(*db_, tx);
}

boost::asio::awaitable<Result<void>> ThingImageRepository::Add(models::AddThingImageRequest request,
                                                               db::Tx* tx) {
  db::Params params{db::P(request.ThingID), db::P(std::move(request.Image))};
  auto rows = co_await db_->Query(tx, kAdd, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

boost::asio::awaitable<Result<models::Image>> ThingImageRepository::Get(int64_t id) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(kGet, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return models::NoRowsError();
  co_return ReadImage(*rows, 0);
}

boost::asio::awaitable<Result<std::vector<models::Image>>> ThingImageRepository::GetByThingID(
    int64_t thing_id, db::Tx* tx) {
  db::Params params{db::P(thing_id)};
  auto rows = co_await db_->Query(tx, kGetByThingID, std::move(params));
  if (!rows) co_return rows.error();
  co_return ReadImages(*rows);
}

boost::asio::awaitable<Result<std::vector<models::Image>>> ThingImageRepository::GetByPlaceID(
    int64_t place_id) {
  db::Params params{db::P(place_id)};
  auto rows = co_await db_->Query(kGetByPlaceID, std::move(params));
  if (!rows) co_return rows.error();
  co_return ReadImages(*rows);
}

boost::asio::awaitable<Result<void>> ThingImageRepository::Delete(int64_t id, db::Tx* tx) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(tx, kDelete, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

}  // namespace cubbyhold::repositories
