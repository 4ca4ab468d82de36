/*
 * Stores the tree of places, in which each row points to its parent. Add and Update come in two
 * forms: one writes only the place, the other also writes the history entries in the same
 * statement and returns the stored row. A move that must keep the tree free of loops calls
 * LockMoves, then IsDescendantOrSelf, then Update, all on one transaction. Statements that return
 * places list the same five columns first, so ReadPlace can decode them all.
 */
#include "internal/repositories/place.h"

#include <string>
#include <string_view>
#include <utility>

#include "internal/repositories/common.h"
#include "internal/repositories/history_insert.h"

namespace cubbyhold::repositories {

namespace db = services::db;
using base::Result;

namespace {

// Has no ORDER BY, so callers must not rely on the order of the rows.
constexpr std::string_view kGetAll =
    "SELECT id, parent_id, title, created_at, updated_at FROM place";
// Finds direct children only. Places at the top have a NULL parent_id, which equals no parameter,
// so this statement cannot list them.
constexpr std::string_view kGetNestedPlaces =
    "SELECT id, parent_id, title, created_at, updated_at FROM place WHERE parent_id = $1";
constexpr std::string_view kGet =
    "SELECT id, parent_id, title, created_at, updated_at FROM place WHERE id = $1";
// The place and the sum come from one statement and therefore one snapshot, so the count belongs
// to the same state of the database as the row. Rows of change_count with n of 3 and 4 give 7;
// with no rows, coalesce turns the NULL sum into 0.
constexpr std::string_view kGetCounted =
    "SELECT id, parent_id, title, created_at, updated_at, (SELECT coalesce(sum(n), 0) "
    "FROM change_count WHERE table_name = 'place') FROM place WHERE id = $1";
constexpr std::string_view kAdd = "INSERT INTO place (title,parent_id) VALUES ($1,$2) RETURNING id";
// Overwrites title and parent together, so the request must carry the current value of whichever
// one is not meant to change.
constexpr std::string_view kUpdate =
    "UPDATE place SET title = $1, parent_id = $2, updated_at = $3 WHERE id = $4";
// $1 title, $2 parent, $3 to $6 the change (BindChange).
constexpr std::string_view kAddRecorded =
    "WITH p AS (INSERT INTO place (title,parent_id) VALUES ($1,$2) "
    "RETURNING id, parent_id, title, created_at, updated_at), "
    "change (thing_id, place_id, who, action, o, n, ord) AS (SELECT NULL::bigint, p.id, $3::text, "
    "$4::text, nullif($5, '')::jsonb, nullif($6, '')::jsonb, 0 FROM p), "
    "h AS (" CUBBYHOLD_HISTORY_INSERT
    ") SELECT id, parent_id, title, created_at, updated_at FROM p";
// $1 place, $2 title, $3 parent, $4 user name. The place as it was is read under the row lock the
// update takes anyway; a changed title and a changed parent are an entry each.
constexpr std::string_view kUpdateRecorded =
    "WITH old AS (SELECT id, title, parent_id FROM place WHERE id = $1::bigint FOR UPDATE), "
    "u AS (UPDATE place p SET title = $2::text, parent_id = $3::bigint, updated_at = now() "
    "FROM old WHERE p.id = old.id RETURNING p.id, p.parent_id, p.title, p.created_at, "
    "p.updated_at), "
    "change (thing_id, place_id, who, action, o, n, ord) AS ("
    "SELECT NULL::bigint, old.id, $4::text, 'renamed', jsonb_build_object('title', old.title), "
    "jsonb_build_object('title', $2), 1 FROM old WHERE old.title <> $2 "
    "UNION ALL SELECT NULL, old.id, $4, 'moved', jsonb_build_object('place_id', old.parent_id), "
    "jsonb_build_object('place_id', $3), 2 FROM old WHERE old.parent_id IS DISTINCT FROM $3), "
    "h AS (" CUBBYHOLD_HISTORY_INSERT
    ") SELECT id, parent_id, title, created_at, updated_at FROM u";
constexpr std::string_view kDelete = "DELETE FROM place WHERE id = $1";
// FOR UPDATE conflicts with the key share locks that foreign key checks and
// MoveRepository::LockTarget take. While it is held, no other transaction can complete either of
// those against this place.
constexpr std::string_view kLockRow = "SELECT id FROM place WHERE id = $1 FOR UPDATE";

// One advisory lock key for all moves of places; the number only has to be unique within
// this database.
constexpr std::string_view kLockMoves = "SELECT pg_advisory_xact_lock(4107203391)";
// Walks up from $1 through the parents. UNION (not UNION ALL) drops rows already seen, so the
// walk ends even on a cycle written by other means.
constexpr std::string_view kIsDescendantOrSelf =
    "WITH RECURSIVE up(id, parent_id) AS ("
    "SELECT id, parent_id FROM place WHERE id = $1 "
    "UNION "
    "SELECT p.id, p.parent_id FROM place p JOIN up ON p.id = up.parent_id"
    ") SELECT EXISTS (SELECT 1 FROM up WHERE id = $2)";

// Reads the first five columns by position and ignores those after them, which lets GetCounted
// append its sum.
Result<models::Place> ReadPlace(const db::Rows& rows, int r) {
  models::Place p;
  if (auto read = ReadRow(rows, r, p.ID, p.ParentID, p.Title, p.CreatedAt, p.UpdatedAt); !read) {
    return read.error();
  }
  return p;
}

Result<std::vector<models::Place>> ReadPlaces(const db::Rows& rows) {
  std::vector<models::Place> out;
  out.reserve(rows.Size());
  for (int r = 0; r < rows.Size(); ++r) {
    auto p = ReadPlace(rows, r);
    // A single unreadable row fails the whole list.
    if (!p) return p.error();
    out.push_back(std::move(*p));
  }
  return out;
}

}  // namespace

PlaceRepository InitPlaceRepository(std::shared_ptr<db::Pool> db) {
  return PlaceRepository(std::move(db));
}

boost::asio::awaitable<Result<db::Tx>> PlaceRepository::BeginTx(db::IsolationLevel level) {
  co_return co_await repositories::BeginTx(*db_, level);
}

boost::asio::awaitable<Result<void>> PlaceRepository::CommitTx(db::Tx* tx) {
  co_return co_await repositories::CommitTx(*db_, tx);
}

boost::asio::awaitable<Result<std::vector<models::Place>>> PlaceRepository::GetAll() {
  auto rows = co_await GetAllRows();
  if (!rows) co_return rows.error();
  co_return ReadPlaces(*rows);
}

// Hands out the undecoded result; GetAll is this plus ReadPlaces.
boost::asio::awaitable<Result<db::Rows>> PlaceRepository::GetAllRows() {
  co_return co_await db_->Query(kGetAll);
}

boost::asio::awaitable<Result<std::vector<models::Place>>> PlaceRepository::GetNestedPlaces(
    int64_t parent_id, db::Tx* tx) {
  db::Params params{db::P(parent_id)};
  auto rows = co_await db_->Query(tx, kGetNestedPlaces, std::move(params));
  if (!rows) co_return rows.error();
  co_return ReadPlaces(*rows);
}

boost::asio::awaitable<Result<models::Place>> PlaceRepository::Get(int64_t id) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(kGet, std::move(params));
  if (!rows) co_return rows.error();
  // No matching row is a successful query with an empty result, so it is turned into an error
  // before row 0 is read.
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return ReadPlace(*rows, 0);
}

boost::asio::awaitable<Result<models::Counted<models::Place>>> PlaceRepository::GetCounted(
    int64_t id) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(kGetCounted, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return base::NoRowsError();
  auto place = ReadPlace(*rows, 0);
  if (!place) co_return place.error();
  // Column numbers start at 0, so 5 is the sixth column of kGetCounted, the one after the five
  // that ReadPlace takes.
  auto writes = rows->Int64(0, 5);
  if (!writes) co_return writes.error();
  co_return models::Counted<models::Place>{std::move(*place), *writes};
}

// Writes no history; a caller that wants an entry records it separately on the same transaction or
// uses the other overload.
boost::asio::awaitable<Result<int64_t>> PlaceRepository::Add(models::AddPlaceRequest request,
                                                             db::Tx* tx) {
  db::Params params{db::P(request.Title), db::P(request.ParentID)};
  auto rows = co_await db_->Query(tx, kAdd, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return rows->Int64(0, 0);
}

// Writes no history, and an id that matches no place still counts as success because the row count
// is not checked. The overload taking a user name reports that case as NoRowsError.
boost::asio::awaitable<Result<void>> PlaceRepository::Update(models::UpdatePlaceRequest request,
                                                             db::Tx* tx) {
  db::Params params{db::P(request.Title), db::P(request.ParentID), db::P(kNow), db::P(request.ID)};
  auto rows = co_await db_->Query(tx, kUpdate, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

// Takes no transaction: the insert and its history entry are one statement, so they succeed or
// fail together. The entry's place id comes from the inserted row, since it is not known before;
// any id set in created is not used.
boost::asio::awaitable<Result<models::Place>> PlaceRepository::Add(models::AddPlaceRequest request,
                                                                   models::Change created,
                                                                   std::string by) {
  db::Params params{db::P(std::move(request.Title)), db::P(request.ParentID)};
  // Must follow the title and the parent, because it appends $3 to $6 at the end of the list.
  BindChange(params, std::move(created), std::move(by));
  auto rows = co_await db_->Query(kAddRecorded, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return ReadPlace(*rows, 0);
}

// Compares the old row with the request to decide what to record. Changing only the parent from 4
// to 9 writes one 'moved' entry; changing the title as well adds a 'renamed' entry ahead of it. IS
// DISTINCT FROM makes a step between the top (NULL) and a parent count as a move, while NULL to
// NULL does not. A request that changes nothing writes no entry but still advances updated_at.
boost::asio::awaitable<Result<models::Place>> PlaceRepository::Update(
    models::UpdatePlaceRequest request, std::string by, db::Tx* tx) {
  // The id is $1 here, while the plain Update binds it last, as $4.
  db::Params params{db::P(request.ID), db::P(std::move(request.Title)), db::P(request.ParentID),
                    db::P(std::move(by))};
  auto rows = co_await db_->Query(tx, kUpdateRecorded, std::move(params));
  if (!rows) co_return rows.error();
  // The old row is read by id and the update joins to it, so an empty result means there is no
  // such place, not that nothing changed.
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return ReadPlace(*rows, 0);
}

// Deleting an id that has no row succeeds; LockRow beforehand tells whether the place exists.
boost::asio::awaitable<Result<void>> PlaceRepository::Delete(int64_t id, db::Tx* tx) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(tx, kDelete, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

// The lock lasts until the transaction ends, so a true answer stays valid for the later steps on
// tx. False means there was no row and nothing was locked.
boost::asio::awaitable<Result<bool>> PlaceRepository::LockRow(int64_t id, db::Tx* tx) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(tx, kLockRow, std::move(params));
  if (!rows) co_return rows.error();
  co_return rows->Size() > 0;
}

// Waits until no other transaction holds the lock, which is released at commit or rollback. It
// must come before the loop check: otherwise one transaction could move A under B while another
// moves B under A, each check would pass on the old tree, and together they would form a loop.
boost::asio::awaitable<Result<void>> PlaceRepository::LockMoves(db::Tx* tx) {
  auto rows = co_await db_->Query(tx, kLockMoves);
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

// Tells whether place is candidate itself or one of its ancestors, which is when candidate cannot
// become its parent. If 4 lies in 1 and 9 lies in 4, asking for candidate 9 and place 4 walks 9,
// 4, 1 and answers true; candidate 1 and place 4 walks only 1 and answers false. A candidate that
// does not exist gives an empty walk and also false, so its existence needs its own check.
boost::asio::awaitable<Result<bool>> PlaceRepository::IsDescendantOrSelf(int64_t candidate,
                                                                         int64_t place,
                                                                         db::Tx* tx) {
  db::Params params{db::P(candidate), db::P(place)};
  auto rows = co_await db_->Query(tx, kIsDescendantOrSelf, std::move(params));
  if (!rows) co_return rows.error();
  // SELECT EXISTS yields one row whatever the answer, so an empty result is an error and not a
  // false.
  if (rows->Size() == 0) co_return base::NoRowsError();
  // PostgreSQL's text form of a boolean is t or f.
  co_return rows->Text(0, 0) == "t";
}

}  // namespace cubbyhold::repositories
