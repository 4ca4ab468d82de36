#include "internal/repositories/thing.h"

#include <string_view>
#include <utility>

#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace db = services::db;

namespace {

constexpr std::string_view kGetThing =
    "SELECT t.id, t.title, t.description, t.created_at, t.updated_at, p.place_id FROM thing t "
    "JOIN place_thing p ON p.thing_id = t.id WHERE id = $1";
constexpr std::string_view kSearchThings =
    "SELECT t.id, t.title, t.description, t.created_at, t.updated_at, p.place_id FROM thing t "
    "JOIN place_thing p ON p.thing_id = t.id WHERE t.title ILIKE $1 OR t.description ILIKE $2 "
    "ORDER BY t.updated_at DESC";
// Walks the tree down from $1 (the place itself included). UNION drops a place already reached,
// so a cycle of places ends the walk at once.
constexpr std::string_view kGetAllThingsByPlaceID =
    "WITH RECURSIVE cte (id, parent_id) AS (SELECT id, parent_id FROM place WHERE id = $1 UNION "
    "SELECT p.id, p.parent_id FROM place p INNER JOIN cte ON p.parent_id = cte.id )SELECT "
    "t.id, t.title, t.description, t.created_at, t.updated_at, pt.place_id FROM cte, place_thing "
    "pt, thing t WHERE pt.place_id = cte.id and t.id = pt.thing_id ORDER BY t.updated_at DESC";
constexpr std::string_view kAddThing =
    "INSERT INTO thing (title,description) VALUES ($1,$2) RETURNING id";
constexpr std::string_view kUpdateThing =
    "UPDATE thing SET title = $1, description = $2, updated_at = $3 WHERE id = $4";
constexpr std::string_view kDeleteThing = "DELETE FROM thing WHERE id = $1";

// One row in the column order id, title, description, created_at, updated_at, place_id.
base::Result<models::Thing> ReadThing(const db::Rows& rows, int r) {
  models::Thing t;
  if (auto read =
          ReadRow(rows, r, t.ID, t.Title, t.Description, t.CreatedAt, t.UpdatedAt, t.PlaceID);
      !read)
    return read.error();
  return t;
}

base::Result<std::vector<models::Thing>> ReadThings(const db::Rows& rows) {
  std::vector<models::Thing> things;
  things.reserve(static_cast<size_t>(rows.Size()));
  for (int r = 0; r < rows.Size(); ++r) {
    auto t = ReadThing(rows, r);
    if (!t) return t.error();
    things.push_back(std::move(*t));
  }
  return things;
}

}  // namespace

boost::asio::awaitable<base::Result<db::Tx>> ThingRepository::BeginTx(db::IsolationLevel level) {
  co_return co_await repositories::BeginTx(*db_, level);
}

boost::asio::awaitable<base::Result<void>> ThingRepository::CommitTx(db::Tx* tx) {
  co_return co_await repositories::CommitTx(*db_, tx);
}

boost::asio::awaitable<base::Result<models::Thing>> ThingRepository::Get(int64_t id) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(kGetThing, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return ReadThing(*rows, 0);
}

boost::asio::awaitable<base::Result<std::vector<models::Thing>>> ThingRepository::Search(
    std::string text) {
  // The text is not escaped: callers admit only letters, digits and spaces.
  std::string pattern = "%" + text + "%";
  db::Params params{db::P(pattern), db::P(pattern)};
  auto rows = co_await db_->Query(kSearchThings, std::move(params));
  if (!rows) co_return rows.error();
  co_return ReadThings(*rows);
}

boost::asio::awaitable<base::Result<std::vector<models::Thing>>> ThingRepository::GetAllByPlaceID(
    int64_t place_id) {
  auto rows = co_await GetAllRowsByPlaceID(place_id);
  if (!rows) co_return rows.error();
  co_return ReadThings(*rows);
}

boost::asio::awaitable<base::Result<db::Rows>> ThingRepository::GetAllRowsByPlaceID(
    int64_t place_id) {
  db::Params params{db::P(place_id)};
  co_return co_await db_->Query(kGetAllThingsByPlaceID, std::move(params));
}

boost::asio::awaitable<base::Result<int64_t>> ThingRepository::Add(models::AddThingRequest request,
                                                                   db::Tx* tx) {
  db::Params params{db::P(std::move(request.Title)), db::P(std::move(request.Description))};
  auto rows = co_await db_->Query(tx, kAddThing, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return rows->Int64(0, 0);
}

boost::asio::awaitable<base::Result<void>> ThingRepository::Update(
    models::UpdateThingRequest request, db::Tx* tx) {
  db::Params params{db::P(std::move(request.Title)), db::P(std::move(request.Description)),
                    db::P(kNow), db::P(request.ID)};
  auto rows = co_await db_->Query(tx, kUpdateThing, std::move(params));
  if (!rows) co_return rows.error();
  co_return base::Result<void>{};
}

boost::asio::awaitable<base::Result<void>> ThingRepository::Delete(int64_t id, db::Tx* tx) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(tx, kDeleteThing, std::move(params));
  if (!rows) co_return rows.error();
  co_return base::Result<void>{};
}

ThingRepository InitThingRepository(std::shared_ptr<db::Pool> db) {
  return ThingRepository(std::move(db));
}

}  // namespace cubbyhold::repositories
