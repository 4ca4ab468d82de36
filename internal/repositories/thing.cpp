/*
 * Reads and writes things together with the link row that gives their place, one parameterised SQL
 * statement per operation. The select lists, including those that end the insert and the update,
 * share one column order, so a single row reader serves them all. The insert and the update also
 * write their history entries in the same statement, so record, link and history succeed or fail
 * together without a transaction from the caller. Only the deletion accepts one, which can be
 * begun and committed through the methods here. The first database or decoding error ends an
 * operation and becomes its result.
 */
#include "internal/repositories/thing.h"

#include <string_view>
#include <utility>

#include "internal/repositories/common.h"
#include "internal/repositories/history_insert.h"

namespace cubbyhold::repositories {

namespace db = services::db;

namespace {

// The inner join gives no row for a thing that lacks a link, so Get answers for it just as for an
// unknown id.
constexpr std::string_view kGetThing =
    "SELECT t.id, t.title, t.description, t.created_at, t.updated_at, p.place_id FROM thing t "
    "JOIN place_thing p ON p.thing_id = t.id WHERE id = $1";
// ILIKE ignores case, and a match in either column is enough; Search binds the same pattern to
// both parameters.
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
// $1 title, $2 description, $3 place, $4 to $7 the change (BindChange).
constexpr std::string_view kAddThing =
    "WITH t AS (INSERT INTO thing (title,description) VALUES ($1,$2) "
    "RETURNING id, title, description, created_at, updated_at), "
    "l AS (INSERT INTO place_thing (place_id,thing_id) SELECT $3::bigint, id FROM t), "
    "change (thing_id, place_id, who, action, o, n, ord) AS (SELECT t.id, NULL::bigint, $4::text, "
    "$5::text, nullif($6, '')::jsonb, nullif($7, '')::jsonb, 0 FROM t), "
    "h AS (" CUBBYHOLD_HISTORY_INSERT
    ") SELECT id, title, description, created_at, updated_at, $3::bigint FROM t";
// $1 thing, $2 title, $3 description, $4 place, $5 user name. The old values are read under the
// locks LockThing takes (link row, then thing row); each table is written only where its values
// differ, and each difference is one entry. The thing as it is afterwards.
constexpr std::string_view kUpdateThing =
    "WITH old AS (SELECT t.title, t.description, t.created_at, t.updated_at, pt.place_id "
    "FROM place_thing pt JOIN thing t ON t.id = pt.thing_id WHERE pt.thing_id = $1::bigint "
    "FOR UPDATE), "
    "ut AS (UPDATE thing SET title = $2::text, description = $3::text, updated_at = now() FROM old "
    "WHERE thing.id = $1 AND (old.title <> $2 OR old.description <> $3) RETURNING "
    "thing.updated_at), "
    "up AS (UPDATE place_thing SET place_id = $4::bigint, updated_at = now() FROM old "
    "WHERE place_thing.thing_id = $1 AND old.place_id <> $4), "
    "change (thing_id, place_id, who, action, o, n, ord) AS ("
    "SELECT $1, NULL::bigint, $5::text, 'renamed', jsonb_build_object('title', old.title), "
    "jsonb_build_object('title', $2), 1 FROM old WHERE old.title <> $2 "
    "UNION ALL SELECT $1, NULL, $5, 'edited', jsonb_build_object('description', old.description), "
    "jsonb_build_object('description', $3), 2 FROM old WHERE old.description <> $3 "
    "UNION ALL SELECT $1, NULL, $5, 'moved', jsonb_build_object('place_id', old.place_id), "
    "jsonb_build_object('place_id', $4), 3 FROM old WHERE old.place_id <> $4), "
    "h AS (" CUBBYHOLD_HISTORY_INSERT
    ") SELECT $1, $2, $3, old.created_at, "
    "coalesce((SELECT updated_at FROM ut), old.updated_at), $4 FROM old";
constexpr std::string_view kDeleteThing = "DELETE FROM thing WHERE id = $1";

// One row in the column order id, title, description, created_at, updated_at, place_id.
base::Result<models::Thing> ReadThing(const db::Rows& rows, int r) {
  // The fields are filled by position, so their order has to follow the select list of each
  // statement read through here. A column added to or moved in one statement has to change in the
  // others and in this call too.
  models::Thing t;
  if (auto read =
          ReadRow(rows, r, t.ID, t.Title, t.Description, t.CreatedAt, t.UpdatedAt, t.PlaceID);
      !read)
    return read.error();
  return t;
}

// Keeps the order the statement sorted by. No rows give an empty list, not an error.
base::Result<std::vector<models::Thing>> ReadThings(const db::Rows& rows) {
  std::vector<models::Thing> things;
  things.reserve(static_cast<size_t>(rows.Size()));
  for (int r = 0; r < rows.Size(); ++r) {
    auto t = ReadThing(rows, r);
    // One unreadable row fails the whole list, so a caller never takes a shortened list for a
    // complete one.
    if (!t) return t.error();
    things.push_back(std::move(*t));
  }
  return things;
}

}  // namespace

boost::asio::awaitable<base::Result<db::Tx>> ThingRepository::BeginTx(db::IsolationLevel level) {
  // The namespace has to be spelled out: inside the class the plain name finds this member, which
  // hides the free function.
  co_return co_await repositories::BeginTx(*db_, level);
}

boost::asio::awaitable<base::Result<void>> ThingRepository::CommitTx(db::Tx* tx) {
  co_return co_await repositories::CommitTx(*db_, tx);
}

boost::asio::awaitable<base::Result<models::Thing>> ThingRepository::Get(int64_t id) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(kGetThing, std::move(params));
  if (!rows) co_return rows.error();
  // The query itself succeeds when nothing matches, so absence is turned into its own error here,
  // before row 0 is read.
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return ReadThing(*rows, 0);
}

boost::asio::awaitable<base::Result<std::vector<models::Thing>>> ThingRepository::Search(
    std::string text) {
  // The text is not escaped: callers admit only letters, digits and spaces.
  std::string pattern = "%" + text + "%";
  // Each placeholder needs its own value, hence the pattern twice. For the text "lamp" both are
  // "%lamp%", which finds the title "Desk Lamp" as well as a description with "lampshade" in it.
  db::Params params{db::P(pattern), db::P(pattern)};
  auto rows = co_await db_->Query(kSearchThings, std::move(params));
  if (!rows) co_return rows.error();
  co_return ReadThings(*rows);
}

boost::asio::awaitable<base::Result<std::vector<models::Thing>>> ThingRepository::GetAllByPlaceID(
    int64_t place_id) {
  // Goes through the row variant so that both forms run the same statement and agree on content
  // and order.
  auto rows = co_await GetAllRowsByPlaceID(place_id);
  if (!rows) co_return rows.error();
  co_return ReadThings(*rows);
}

boost::asio::awaitable<base::Result<db::Rows>> ThingRepository::GetAllRowsByPlaceID(
    int64_t place_id) {
  // An unknown place leaves the walk without a starting row, so the answer is zero rows and not
  // the no-rows error.
  db::Params params{db::P(place_id)};
  co_return co_await db_->Query(kGetAllThingsByPlaceID, std::move(params));
}

boost::asio::awaitable<base::Result<models::Thing>> ThingRepository::Add(
    models::AddThingRequest request, int64_t place_id, models::Change created, std::string by) {
  db::Params params{db::P(std::move(request.Title)), db::P(std::move(request.Description)),
                    db::P(place_id)};
  // Has to come after the three values above: the change takes the next placeholders, $4 to $7,
  // and binding it earlier would shift title, description and place.
  BindChange(params, std::move(created), std::move(by));
  auto rows = co_await db_->Query(kAddThing, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return base::NoRowsError();
  // The row comes from the insert's RETURNING, so the generated id and timestamps are known
  // without a second query.
  co_return ReadThing(*rows, 0);
}

boost::asio::awaitable<base::Result<models::Thing>> ThingRepository::Update(
    models::UpdateThingRequest request, int64_t place_id, std::string by) {
  // No change is bound here, only the user name, because the statement works out the history by
  // comparing old and new values. Renaming "Lamp" to "Desk lamp" in the same place with the same
  // description writes one "renamed" entry and leaves the link row alone. A move alone updates
  // only the link row, so the thing keeps its former updated_at.
  db::Params params{db::P(request.ID), db::P(std::move(request.Title)),
                    db::P(std::move(request.Description)), db::P(place_id), db::P(std::move(by))};
  auto rows = co_await db_->Query(kUpdateThing, std::move(params));
  if (!rows) co_return rows.error();
  // Empty only when the old values were not found. An update that changes nothing still returns
  // the thing, so it is not mistaken for a missing one.
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return ReadThing(*rows, 0);
}

boost::asio::awaitable<base::Result<void>> ThingRepository::Delete(int64_t id, db::Tx* tx) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(tx, kDeleteThing, std::move(params));
  if (!rows) co_return rows.error();
  // The number of deleted rows is not looked at: deleting an id that does not exist also succeeds.
  co_return base::Result<void>{};
}

ThingRepository InitThingRepository(std::shared_ptr<db::Pool> db) {
  return ThingRepository(std::move(db));
}

}  // namespace cubbyhold::repositories
