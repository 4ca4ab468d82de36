/*
 * Moves things and child places in bulk and writes a history entry for each row moved, in the same
 * statement as the move. For a chosen set of things the order of calls on one transaction is
 * LockTarget, LockThings, then MoveThings. To empty a place, ParentOf can supply the destination
 * for MoveChildPlaces and MoveAllThings, which must run before the place is deleted. The ids of a
 * set travel as one array parameter built by ArrayText.
 */
#include "internal/repositories/move.h"

#include <string>
#include <string_view>
#include <utility>

#include "internal/repositories/common.h"
#include "internal/repositories/history_insert.h"

namespace cubbyhold::repositories {

namespace db = services::db;
using base::Result;

namespace {

// FOR KEY SHARE lets several moves into one place hold the lock together, yet it conflicts with
// the FOR UPDATE lock and with a deletion of the row, so the place cannot vanish before the
// transaction ends.
constexpr std::string_view kLockTarget = "SELECT id FROM place WHERE id = $1 FOR KEY SHARE";
// As PlaceThingRepository's LockThing, for many: FOR UPDATE without OF locks the link row and
// then the thing row of each result row, here in the order of the ids.
constexpr std::string_view kLockThings =
    "SELECT pt.thing_id FROM place_thing pt JOIN thing t ON t.id = pt.thing_id WHERE "
    "pt.thing_id = ANY($1::bigint[]) ORDER BY pt.thing_id FOR UPDATE";
// The joined row is the one before the update: its place is the one each thing left. $4 is the
// user's name.
constexpr std::string_view kMoveThings =
    "WITH m AS (UPDATE place_thing p SET place_id = $1, updated_at = $2 FROM place_thing o "
    "WHERE o.thing_id = p.thing_id AND p.thing_id = ANY($3::bigint[]) AND p.place_id <> $1 "
    "RETURNING p.thing_id, o.place_id), "
    "change (thing_id, place_id, who, action, o, n, ord) AS (SELECT m.thing_id, NULL::bigint, "
    "$4::text, 'moved', jsonb_build_object('place_id', m.place_id), jsonb_build_object("
    "'place_id', $1::bigint), m.thing_id FROM m), "
    "h AS (" CUBBYHOLD_HISTORY_INSERT ") SELECT count(*) FROM m";
// Takes no lock, so the parent can still be changed by another transaction after this read.
constexpr std::string_view kParentOf = "SELECT parent_id FROM place WHERE id = $1";
// $1 the new place, $2 now, $3 the place they leave, $4 the user's name. Each move is recorded
// as a single move is, the path of the place left read while that place is still there.
constexpr std::string_view kMoveChildPlaces =
    "WITH m AS (UPDATE place SET parent_id = $1, updated_at = $2 WHERE parent_id = $3 "
    "RETURNING id), "
    "change (thing_id, place_id, who, action, o, n, ord) AS (SELECT NULL::bigint, m.id, $4::text, "
    "'moved', jsonb_build_object('place_id', $3::bigint), jsonb_build_object('place_id', "
    "$1::bigint), m.id FROM m), "
    "h AS (" CUBBYHOLD_HISTORY_INSERT ") SELECT id FROM m";
// Needs no join to the old rows, unlike kMoveThings, because the place left is $3 for every row.
// The final SELECT does not read h, but PostgreSQL runs a data-modifying WITH query to completion
// regardless, so the history is still written.
constexpr std::string_view kMoveAllThings =
    "WITH m AS (UPDATE place_thing SET place_id = $1, updated_at = $2 WHERE place_id = $3 "
    "RETURNING thing_id), "
    "change (thing_id, place_id, who, action, o, n, ord) AS (SELECT m.thing_id, NULL::bigint, "
    "$4::text, 'moved', jsonb_build_object('place_id', $3::bigint), jsonb_build_object("
    "'place_id', $1::bigint), m.thing_id FROM m), "
    "h AS (" CUBBYHOLD_HISTORY_INSERT ") SELECT thing_id FROM m";

// Builds a PostgreSQL array literal: 3, 7 and 12 become {3,7,12}. No ids give {}, which ANY
// matches with nothing, so an empty list needs no special case in the callers.
std::string ArrayText(const std::vector<int64_t>& ids) {
  std::string out = "{";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(ids[i]);
  }
  return out + "}";
}

}  // namespace

boost::asio::awaitable<Result<db::Tx>> MoveRepository::BeginTx(db::IsolationLevel level) {
  co_return co_await repositories::BeginTx(*db_, level);
}

boost::asio::awaitable<Result<void>> MoveRepository::CommitTx(db::Tx* tx) {
  co_return co_await repositories::CommitTx(*db_, tx);
}

boost::asio::awaitable<Result<bool>> MoveRepository::LockTarget(int64_t place_id, db::Tx* tx) {
  db::Params params{db::P(place_id)};
  auto rows = co_await db_->Query(tx, kLockTarget, std::move(params));
  if (!rows) co_return rows.error();
  // The row coming back is the proof that the place exists and is now locked.
  co_return rows->Size() > 0;
}

boost::asio::awaitable<Result<std::vector<int64_t>>> MoveRepository::LockThings(
    const std::vector<int64_t>& ids, db::Tx* tx) {
  db::Params params{db::P(ArrayText(ids))};
  // ANY tests membership only, so repeating an id in the list adds no row, and an id without a
  // link row is left out without an error. Comparing the result with the request shows which
  // things are missing.
  auto rows = co_await db_->Query(tx, kLockThings, std::move(params));
  if (!rows) co_return rows.error();
  std::vector<int64_t> found;
  found.reserve(static_cast<std::size_t>(rows->Size()));
  for (int r = 0; r < rows->Size(); ++r) {
    auto id = rows->Int64(r, 0);
    if (!id) co_return id.error();
    found.push_back(*id);
  }
  co_return found;
}

boost::asio::awaitable<Result<int64_t>> MoveRepository::MoveThings(const std::vector<int64_t>& ids,
                                                                   int64_t place_id, std::string by,
                                                                   db::Tx* tx) {
  // The target place is $1 and the ids are $3, so the order here differs from the method's
  // parameters.
  db::Params params{db::P(place_id), db::P(kNow), db::P(ArrayText(ids)), db::P(std::move(by))};
  auto rows = co_await db_->Query(tx, kMoveThings, std::move(params));
  if (!rows) co_return rows.error();
  // count(*) yields a row even when nothing moved, so zero is a normal answer and only a missing
  // row is an error. With ids 3, 7 and 12, where 7 is already in the place, the answer is 2 and 7
  // gets no history entry.
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return rows->Int64(0, 0);
}

boost::asio::awaitable<Result<std::optional<int64_t>>> MoveRepository::ParentOf(int64_t place_id,
                                                                                db::Tx* tx) {
  db::Params params{db::P(place_id)};
  auto rows = co_await db_->Query(tx, kParentOf, std::move(params));
  if (!rows) co_return rows.error();
  std::optional<int64_t> parent;
  // A missing place and a NULL parent_id give the same empty optional; a caller that must tell
  // them apart has to check for the place separately.
  if (rows->Size() == 0) co_return parent;
  if (auto read = ReadColumn(*rows, 0, 0, parent); !read) co_return read.error();
  co_return parent;
}

boost::asio::awaitable<Result<int64_t>> MoveRepository::MoveChildPlaces(int64_t from, int64_t to,
                                                                        std::string by,
                                                                        db::Tx* tx) {
  // The destination is bound first, as $1, although from comes first in the signature; swapping
  // them would move the children the other way. The destination must not be one of the children or
  // lie beneath them: the statement does not test this, and the parents would form a loop.
  db::Params params{db::P(to), db::P(kNow), db::P(from), db::P(std::move(by))};
  auto rows = co_await db_->Query(tx, kMoveChildPlaces, std::move(params));
  if (!rows) co_return rows.error();
  // The statement returns one row per moved place, so the row count is the number of moves, and 0
  // when there were no children.
  co_return static_cast<int64_t>(rows->Size());
}

boost::asio::awaitable<Result<int64_t>> MoveRepository::MoveAllThings(int64_t from, int64_t to,
                                                                      std::string by, db::Tx* tx) {
  // The same binding order as in MoveChildPlaces: destination, time, source, user name.
  db::Params params{db::P(to), db::P(kNow), db::P(from), db::P(std::move(by))};
  auto rows = co_await db_->Query(tx, kMoveAllThings, std::move(params));
  if (!rows) co_return rows.error();
  // Counts the returned thing ids; an empty place gives 0, not an error.
  co_return static_cast<int64_t>(rows->Size());
}

}  // namespace cubbyhold::repositories
