/*
 * Keeps a count and a minimum for things and finds those running low. Each method binds its
 * parameters, awaits one statement and turns the rows into models, with ReadQuantity decoding the
 * leading columns for Get, List, Put and Adjust. Put and Adjust write the history entry inside the
 * same statement as the change, so the two are committed or rolled back together. Database errors
 * go back to the caller unchanged.
 */
#include "internal/repositories/quantity.h"

#include <string>
#include <string_view>
#include <utility>

#include "internal/repositories/common.h"
#include "internal/repositories/history_insert.h"

namespace cubbyhold::repositories {

namespace db = services::db;
using base::Result;

namespace {

// Starts from thing, so a known thing without a quantity row still yields one row with two nulls.
// No row at all therefore means the thing itself is unknown, which Get turns into the no-rows
// error.
constexpr std::string_view kGet =
    "SELECT t.id, q.quantity, q.minimum FROM thing t "
    "LEFT JOIN thing_quantity q ON q.thing_id = t.id WHERE t.id = $1";

// Put with both values absent leaves a row of two nulls instead of deleting it; the condition
// keeps such rows out of the list.
constexpr std::string_view kList =
    "SELECT thing_id, quantity, minimum FROM thing_quantity "
    "WHERE quantity IS NOT NULL OR minimum IS NOT NULL ORDER BY thing_id";

// A quantity and minimum as the history keeps them (null: not counted, no minimum).
#define CUBBYHOLD_QUANTITY_VALUE(count, minimum) \
  "jsonb_build_object('quantity', " count ", 'minimum', " minimum ")"

// $1 thing, $2 quantity, $3 minimum, $4 the user's name. A thing never counted was one of a kind
// with no minimum before.
constexpr std::string_view kPut =
    "WITH old AS (SELECT q.quantity, q.minimum FROM thing t LEFT JOIN thing_quantity q "
    "ON q.thing_id = t.id WHERE t.id = $1::bigint), "
    "p AS (INSERT INTO thing_quantity (thing_id, quantity, minimum) VALUES ($1, $2::integer, "
    "$3::integer) ON CONFLICT (thing_id) DO UPDATE SET quantity = EXCLUDED.quantity, "
    "minimum = EXCLUDED.minimum, updated_at = now() RETURNING thing_id, quantity, minimum), "
    "change (thing_id, place_id, who, action, o, n, ord) AS (SELECT p.thing_id, NULL::bigint, "
    "$4::text, 'quantity_changed', " CUBBYHOLD_QUANTITY_VALUE("old.quantity", "old.minimum") ", "
    CUBBYHOLD_QUANTITY_VALUE("p.quantity", "p.minimum") ", 0 FROM p, old), "
    "h AS (" CUBBYHOLD_HISTORY_INSERT ") SELECT thing_id, quantity, minimum FROM p";

// The bounds are the table's own checks, tested here so that a refused change is no error (and
// records nothing). $1 thing, $2 by how much, $3 the user's name.
constexpr std::string_view kAdjust =
    "WITH a AS (UPDATE thing_quantity SET quantity = quantity + $2::bigint, updated_at = now() "
    "WHERE thing_id = $1::bigint AND quantity IS NOT NULL "
    "AND quantity + $2::bigint BETWEEN 0 AND 1000000000 RETURNING thing_id, quantity, minimum), "
    "change (thing_id, place_id, who, action, o, n, ord) AS (SELECT a.thing_id, NULL::bigint, "
    "$3::text, 'quantity_changed', " CUBBYHOLD_QUANTITY_VALUE("a.quantity - $2", "a.minimum") ", "
    CUBBYHOLD_QUANTITY_VALUE("a.quantity", "a.minimum") ", 0 FROM a), "
    "h AS (" CUBBYHOLD_HISTORY_INSERT ") SELECT thing_id, quantity, minimum FROM a";

#undef CUBBYHOLD_QUANTITY_VALUE

constexpr std::string_view kDelete = "DELETE FROM thing_quantity WHERE thing_id = $1";

// A place walked down from the top of the tree, as the upcoming reminders show it.
constexpr std::string_view kLow =
    "WITH RECURSIVE path (id, path) AS ("
    "SELECT id, title FROM place WHERE parent_id IS NULL "
    "UNION ALL "
    "SELECT p.id, path.path || ' / ' || p.title FROM place p JOIN path ON p.parent_id = path.id) "
    "SELECT q.thing_id, q.quantity, q.minimum, t.title, coalesce(path.path, ''), "
    "(SELECT i.image FROM thing_image i WHERE i.thing_id = q.thing_id ORDER BY i.id LIMIT 1) "
    "FROM thing_quantity q JOIN thing t ON t.id = q.thing_id "
    "LEFT JOIN place_thing pt ON pt.thing_id = q.thing_id "
    "LEFT JOIN path ON path.id = pt.place_id "
    "WHERE q.quantity IS NOT NULL AND q.minimum IS NOT NULL AND q.quantity <= q.minimum "
    "ORDER BY q.quantity - q.minimum, t.title, q.thing_id";

// An absent value is bound as SQL NULL, and kPut stores that over the earlier value, so leaving
// out a count or minimum clears it.
db::Param OptionalParam(const std::optional<int64_t>& v) { return v ? db::P(*v) : std::nullopt; }

// Expects thing, quantity and minimum as the first three columns, in that order.
Result<models::Quantity> ReadQuantity(const db::Rows& rows, int r) {
  models::Quantity q;
  if (auto read = ReadRow(rows, r, q.ThingID, q.Count, q.Minimum); !read) return read.error();
  return q;
}

}  // namespace

boost::asio::awaitable<Result<models::Quantity>> QuantityRepository::Get(int64_t thing_id,
                                                                         db::Tx* tx) {
  db::Params params{db::P(thing_id)};
  auto rows = co_await db_->Query(tx, kGet, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return ReadQuantity(*rows, 0);
}

boost::asio::awaitable<Result<std::vector<models::Quantity>>> QuantityRepository::List() {
  auto rows = co_await db_->Query(kList);
  if (!rows) co_return rows.error();
  std::vector<models::Quantity> out;
  for (int r = 0; r < rows->Size(); ++r) {
    auto q = ReadQuantity(*rows, r);
    if (!q) co_return q.error();
    out.push_back(*q);
  }
  co_return out;
}

// In kPut, old reads the values from before the upsert, because all parts of one statement see the
// same snapshot. Reading the new values from p is needed for the same reason.
boost::asio::awaitable<Result<models::Quantity>> QuantityRepository::Put(models::Quantity quantity,
                                                                         std::string by) {
  db::Params params{db::P(quantity.ThingID), OptionalParam(quantity.Count),
                    OptionalParam(quantity.Minimum), db::P(std::move(by))};
  auto rows = co_await db_->Query(kPut, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return ReadQuantity(*rows, 0);
}

// The history's earlier value is worked back from the written one, so it stays right when another
// adjustment got in just before. With 5 stored and by = -2 the row becomes 3 and the entry says 3
// - (-2) = 5 before. With by = -6 the result would be -1, the UPDATE matches no row, and the
// answer is nullopt.
boost::asio::awaitable<Result<std::optional<models::Quantity>>> QuantityRepository::Adjust(
    int64_t thing_id, int64_t by, std::string who) {
  db::Params params{db::P(thing_id), db::P(by), db::P(std::move(who))};
  auto rows = co_await db_->Query(kAdjust, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return std::optional<models::Quantity>();
  auto q = ReadQuantity(*rows, 0);
  if (!q) co_return q.error();
  co_return std::optional<models::Quantity>(*q);
}

// Deleting a thing that has no quantity row also succeeds.
boost::asio::awaitable<Result<void>> QuantityRepository::Delete(int64_t thing_id, db::Tx* tx) {
  db::Params params{db::P(thing_id)};
  auto rows = co_await db_->Query(tx, kDelete, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

// A count equal to its minimum is included. Rows are ordered by count minus minimum: 1 of 4 (-3)
// comes before 2 of 3 (-1). PlacePath is empty for a thing without a place or in a place not
// reachable from the top.
boost::asio::awaitable<Result<std::vector<models::LowThing>>> QuantityRepository::Low() {
  auto rows = co_await db_->Query(kLow);
  if (!rows) co_return rows.error();
  std::vector<models::LowThing> out;
  for (int r = 0; r < rows->Size(); ++r) {
    models::LowThing low;
    if (auto read = ReadRow(*rows, r, low.Left.ThingID, low.Left.Count, low.Left.Minimum, low.Title,
                            low.PlacePath);
        !read) {
      co_return read.error();
    }
    // Column 5 is a subquery that yields null when the thing has no photograph.
    if (!rows->IsNull(r, 5)) low.Image = std::string(rows->Text(r, 5));
    out.push_back(std::move(low));
  }
  co_return out;
}

}  // namespace cubbyhold::repositories
