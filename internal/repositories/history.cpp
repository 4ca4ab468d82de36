/*
 * Writes and reads the rows of table history. Record runs on the transaction it is given, so an
 * entry stands or falls with the change it describes, while the two readers query the pool
 * directly. kRecord shapes its parameters into the one-row relation change that
 * CUBBYHOLD_HISTORY_INSERT selects from. Both read statements return the same nine columns, which
 * ReadEntries takes by position.
 */
#include "internal/repositories/history.h"

#include <string_view>
#include <utility>

#include "internal/repositories/common.h"
#include "internal/repositories/history_insert.h"

namespace cubbyhold::repositories {

namespace asio = boost::asio;
namespace db = services::db;
using base::Result;

namespace {

// $1 thing, $2 place, $3 user name, $4 action, $5 and $6 the values as JSON texts ('' for none).
constexpr std::string_view kRecord =
    "WITH change (thing_id, place_id, who, action, o, n, ord) AS (SELECT $1::bigint, $2::bigint, "
    "$3::text, $4::text, nullif($5, '')::jsonb, nullif($6, '')::jsonb, "
    "0) " CUBBYHOLD_HISTORY_INSERT;

// The LEFT JOIN keeps entries that have no matching user and gives them an empty name; absent
// values likewise become ''. With limit 20 and offset 20 the page holds the 21st to 40th newest
// entries.
constexpr std::string_view kForThing =
    "SELECT h.id, h.thing_id, h.place_id, h.user_id, coalesce(u.username, ''), h.action, "
    "coalesce(h.old_value::text, ''), coalesce(h.new_value::text, ''), h.at FROM history h "
    "LEFT JOIN \"user\" u ON u.id = h.user_id WHERE h.thing_id = $1 ORDER BY h.id DESC "
    "LIMIT $2 OFFSET $3";

// The column list must stay in step with kForThing, since ReadEntries decodes the rows of both.
constexpr std::string_view kForPlace =
    "SELECT h.id, h.thing_id, h.place_id, h.user_id, coalesce(u.username, ''), h.action, "
    "coalesce(h.old_value::text, ''), coalesce(h.new_value::text, ''), h.at FROM history h "
    "LEFT JOIN \"user\" u ON u.id = h.user_id WHERE h.place_id = $1 ORDER BY h.id DESC "
    "LIMIT $2 OFFSET $3";

Result<std::vector<models::HistoryEntry>> ReadEntries(const db::Rows& rows) {
  std::vector<models::HistoryEntry> out;
  out.reserve(rows.Size());
  for (int r = 0; r < rows.Size(); ++r) {
    models::HistoryEntry e;
    // One row that cannot be read fails the whole page; no partial list is returned.
    if (auto read = ReadRow(rows, r, e.ID, e.ThingID, e.PlaceID, e.UserID, e.User, e.Action, e.Old,
                            e.New, e.At);
        !read) {
      return read.error();
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

asio::awaitable<Result<db::Tx>> HistoryRepository::BeginTx(db::IsolationLevel level) {
  co_return co_await repositories::BeginTx(*db_, level);
}

asio::awaitable<Result<void>> HistoryRepository::CommitTx(db::Tx* tx) {
  co_return co_await repositories::CommitTx(*db_, tx);
}

asio::awaitable<Result<void>> HistoryRepository::Record(models::Change change, std::string user,
                                                        db::Tx* tx) {
  // The order matches $1 to $6 of kRecord. The name is looked up inside the insert, and one that
  // matches no user gives a NULL user_id, not an error from the lookup.
  db::Params params{db::P(change.ThingID),        db::P(change.PlaceID),
                    db::P(std::move(user)),       db::P(std::move(change.Action)),
                    db::P(std::move(change.Old)), db::P(std::move(change.New))};
  if (auto r = co_await db_->Query(tx, kRecord, std::move(params)); !r) co_return r.error();
  co_return Result<void>();
}

asio::awaitable<Result<std::vector<models::HistoryEntry>>> HistoryRepository::ForThing(
    int64_t thing_id, models::HistoryPage page) {
  db::Params params{db::P(thing_id), db::P(page.Limit), db::P(page.Offset)};
  auto rows = co_await db_->Query(kForThing, std::move(params));
  if (!rows) co_return rows.error();
  co_return ReadEntries(*rows);
}

asio::awaitable<Result<std::vector<models::HistoryEntry>>> HistoryRepository::ForPlace(
    int64_t place_id, models::HistoryPage page) {
  db::Params params{db::P(place_id), db::P(page.Limit), db::P(page.Offset)};
  auto rows = co_await db_->Query(kForPlace, std::move(params));
  if (!rows) co_return rows.error();
  co_return ReadEntries(*rows);
}

}  // namespace cubbyhold::repositories
