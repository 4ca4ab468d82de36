/*
 * Stores tags and reads them back, either directly or through the thing_tag links of one thing.
 * Reads pass from the pool through ReadTags or ReadTag, which depend on the column order; writes
 * bind their values and hand back the new id or plain success. A caller that needs several writes
 * to succeed together takes a Tx from BeginTx, passes it to each write and ends with CommitTx.
 */
#include "internal/repositories/tag.h"

#include <string_view>
#include <utility>

#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace db = services::db;

namespace {

constexpr std::string_view kGetAllTags = "SELECT id, title, style, created_at, updated_at FROM tag";
// The t prefix makes both times the tag's own, not those of the link. A thing with no tags and an
// unknown thing both give no rows, so GetByThingID cannot tell them apart.
constexpr std::string_view kGetTagsByThingID =
    "SELECT t.id, t.title, t.style, t.created_at, t.updated_at FROM tag t JOIN thing_tag tt ON "
    "tt.tag_id = t.id WHERE tt.thing_id = $1";
constexpr std::string_view kGetTag =
    "SELECT id, title, style, created_at, updated_at FROM tag WHERE id = $1";
constexpr std::string_view kAddTag = "INSERT INTO tag (title,style) VALUES ($1,$2) RETURNING id";
// Title and style are both replaced, so a caller that changes one must send the other's current
// value too.
constexpr std::string_view kUpdateTag =
    "UPDATE tag SET title = $1, style = $2, updated_at = $3 WHERE id = $4";
constexpr std::string_view kDeleteTag = "DELETE FROM tag WHERE id = $1";

// One row in the column order id, title, style, created_at, updated_at.
base::Result<models::Tag> ReadTag(const db::Rows& rows, int r) {
  models::Tag t;
  if (auto read = ReadRow(rows, r, t.ID, t.Title, t.Style, t.CreatedAt, t.UpdatedAt); !read)
    return read.error();
  return t;
}

// Stops at the first row that fails and drops the tags read so far, so the result is either
// complete or an error.
base::Result<std::vector<models::Tag>> ReadTags(const db::Rows& rows) {
  std::vector<models::Tag> tags;
  tags.reserve(static_cast<size_t>(rows.Size()));
  for (int r = 0; r < rows.Size(); ++r) {
    auto t = ReadTag(rows, r);
    if (!t) return t.error();
    tags.push_back(std::move(*t));
  }
  return tags;
}

}  // namespace

boost::asio::awaitable<base::Result<db::Tx>> TagRepository::BeginTx(db::IsolationLevel level) {
  // The qualified name reaches the free function; a bare BeginTx would find this member instead.
  co_return co_await repositories::BeginTx(*db_, level);
}

boost::asio::awaitable<base::Result<void>> TagRepository::CommitTx(db::Tx* tx) {
  co_return co_await repositories::CommitTx(*db_, tx);
}

boost::asio::awaitable<base::Result<std::vector<models::Tag>>> TagRepository::GetAll() {
  auto rows = co_await db_->Query(kGetAllTags);
  if (!rows) co_return rows.error();
  co_return ReadTags(*rows);
}

boost::asio::awaitable<base::Result<std::vector<models::Tag>>> TagRepository::GetByThingID(
    int64_t thing_id) {
  db::Params params{db::P(thing_id)};
  auto rows = co_await db_->Query(kGetTagsByThingID, std::move(params));
  if (!rows) co_return rows.error();
  co_return ReadTags(*rows);
}

boost::asio::awaitable<base::Result<models::Tag>> TagRepository::Get(int64_t id) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(kGetTag, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return ReadTag(*rows, 0);
}

boost::asio::awaitable<base::Result<int64_t>> TagRepository::Add(models::AddTagRequest request,
                                                                 db::Tx* tx) {
  // The request is this coroutine's own object, so its strings can be moved into the parameters
  // rather than copied.
  db::Params params{db::P(std::move(request.Title)), db::P(std::move(request.Style))};
  auto rows = co_await db_->Query(tx, kAddTag, std::move(params));
  if (!rows) co_return rows.error();
  // An INSERT with RETURNING yields the row it added; checking for an empty answer keeps the read
  // of row 0 below within range.
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return rows->Int64(0, 0);
}

boost::asio::awaitable<base::Result<void>> TagRepository::Update(models::UpdateTagRequest request,
                                                                 db::Tx* tx) {
  db::Params params{db::P(std::move(request.Title)), db::P(std::move(request.Style)), db::P(kNow),
                    db::P(request.ID)};
  auto rows = co_await db_->Query(tx, kUpdateTag, std::move(params));
  // Only a database error is reported: an id that matches no tag changes nothing and still counts
  // as success.
  if (!rows) co_return rows.error();
  co_return base::Result<void>{};
}

// Deleting an id that is already gone succeeds too, so the call can be repeated.
boost::asio::awaitable<base::Result<void>> TagRepository::Delete(int64_t id, db::Tx* tx) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(tx, kDeleteTag, std::move(params));
  if (!rows) co_return rows.error();
  co_return base::Result<void>{};
}

TagRepository InitTagRepository(std::shared_ptr<db::Pool> db) {
  return TagRepository(std::move(db));
}

}  // namespace cubbyhold::repositories
