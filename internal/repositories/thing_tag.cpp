#include "internal/repositories/thing_tag.h"

#include <string_view>
#include <utility>

#include "internal/repositories/common.h"
#include "internal/repositories/history_insert.h"

namespace cubbyhold::repositories {

namespace db = services::db;

namespace {

// $1 thing, $2 tag, $3 to $6 the change (BindChange), recorded only when a link was written or
// removed. Only a thing that every read sees (one with its place link) is linked or unlinked;
// the count says whether there is one.
constexpr std::string_view kAddThingTag =
    "WITH th AS (SELECT t.id FROM thing t JOIN place_thing p ON p.thing_id = t.id "
    "WHERE t.id = $1::bigint), "
    "l AS (INSERT INTO thing_tag (thing_id,tag_id) SELECT id, $2::bigint FROM th "
    "RETURNING thing_id), "
    "change (thing_id, place_id, who, action, o, n, ord) AS (SELECT l.thing_id, NULL::bigint, "
    "$3::text, $4::text, nullif($5, '')::jsonb, nullif($6, '')::jsonb, 0 FROM l), "
    "h AS (" CUBBYHOLD_HISTORY_INSERT ") SELECT count(*) FROM th";
constexpr std::string_view kDeleteThingTag =
    "WITH th AS (SELECT t.id FROM thing t JOIN place_thing p ON p.thing_id = t.id "
    "WHERE t.id = $1::bigint), "
    "l AS (DELETE FROM thing_tag WHERE thing_id IN (SELECT id FROM th) AND tag_id = $2::bigint "
    "RETURNING thing_id), "
    "change (thing_id, place_id, who, action, o, n, ord) AS (SELECT l.thing_id, NULL::bigint, "
    "$3::text, $4::text, nullif($5, '')::jsonb, nullif($6, '')::jsonb, 0 FROM l), "
    "h AS (" CUBBYHOLD_HISTORY_INSERT ") SELECT count(*) FROM th";
constexpr std::string_view kDeleteThingTagsByTagID = "DELETE FROM thing_tag WHERE tag_id = $1";
constexpr std::string_view kDeleteThingTagsByThingID = "DELETE FROM thing_tag WHERE thing_id = $1";
// Walks the tree down from $1 (the place itself included). UNION drops a place already reached,
// so a cycle of places ends the walk at once.
constexpr std::string_view kGetThingTagsByPlaceID =
    "WITH RECURSIVE cte (id, parent_id) AS (SELECT id, parent_id FROM place WHERE id = $1 UNION "
    "SELECT p.id, p.parent_id FROM place p INNER JOIN cte ON p.parent_id = cte.id )SELECT "
    "t.id, t.title, t.style, t.created_at, t.updated_at, tt.thing_id FROM cte, place_thing pt, "
    "thing_tag tt, tag t WHERE pt.place_id = cte.id AND tt.thing_id = pt.thing_id AND tt.tag_id = "
    "t.id ORDER BY t.updated_at DESC";
// The same links as rows, each thing's together and in the order its list is answered in: by
// title in byte order, then the most recently updated first, then by id, so that a thing lists
// its tags alike in every subtree.
constexpr std::string_view kGetThingTagRowsByPlaceID =
    "WITH RECURSIVE cte (id, parent_id) AS (SELECT id, parent_id FROM place WHERE id = $1 UNION "
    "SELECT p.id, p.parent_id FROM place p INNER JOIN cte ON p.parent_id = cte.id )SELECT "
    "t.id, t.title, t.style, t.created_at, t.updated_at, tt.thing_id FROM cte, place_thing pt, "
    "thing_tag tt, tag t WHERE pt.place_id = cte.id AND tt.thing_id = pt.thing_id AND tt.tag_id = "
    "t.id ORDER BY tt.thing_id, t.title COLLATE \"C\", t.updated_at DESC, t.id";

// One row in the column order id, title, style, created_at, updated_at, thing_id.
base::Result<models::ThingTag> ReadThingTag(const db::Rows& rows, int r) {
  // Both timestamps belong to the tag, not to the link; only the last column comes from the link
  // row.
  models::ThingTag t;
  if (auto read = ReadRow(rows, r, t.ID, t.Title, t.Style, t.CreatedAt, t.UpdatedAt, t.ThingID);
      !read)
    return read.error();
  return t;
}

}  // namespace

// The transaction begun here can be passed to the write methods, so that several link changes are
// committed together.
boost::asio::awaitable<base::Result<db::Tx>> ThingTagRepository::BeginTx(db::IsolationLevel level) {
  co_return co_await repositories::BeginTx(*db_, level);
}

boost::asio::awaitable<base::Result<void>> ThingTagRepository::CommitTx(db::Tx* tx) {
  co_return co_await repositories::CommitTx(*db_, tx);
}

namespace {

// Whether the linking statement found its thing.
base::Result<bool> FoundThing(const base::Result<db::Rows>& rows) {
  if (!rows) return rows.error();
  auto count = rows->Int64(0, 0);
  if (!count) return count.error();
  return *count > 0;
}

}  // namespace

boost::asio::awaitable<base::Result<bool>> ThingTagRepository::Add(
    models::AddThingTagRequest request, models::Change change, std::string by) {
  db::Params params{db::P(request.ThingID), db::P(request.TagID)};
  BindChange(params, std::move(change), std::move(by));
  co_return FoundThing(co_await db_->Query(kAddThingTag, std::move(params)));
}

boost::asio::awaitable<base::Result<bool>> ThingTagRepository::Delete(
    models::DeleteThingTagRequest request, models::Change change, std::string by) {
  db::Params params{db::P(request.ThingID), db::P(request.TagID)};
  BindChange(params, std::move(change), std::move(by));
  co_return FoundThing(co_await db_->Query(kDeleteThingTag, std::move(params)));
}

boost::asio::awaitable<base::Result<void>> ThingTagRepository::DeleteByTagID(int64_t tag_id,
                                                                             db::Tx* tx) {
  db::Params params{db::P(tag_id)};
  auto rows = co_await db_->Query(tx, kDeleteThingTagsByTagID, std::move(params));
  if (!rows) co_return rows.error();
  co_return base::Result<void>{};
}

boost::asio::awaitable<base::Result<void>> ThingTagRepository::DeleteByThingID(int64_t thing_id,
                                                                               db::Tx* tx) {
  db::Params params{db::P(thing_id)};
  auto rows = co_await db_->Query(tx, kDeleteThingTagsByThingID, std::move(params));
  if (!rows) co_return rows.error();
  co_return base::Result<void>{};
}

boost::asio::awaitable<base::Result<std::vector<models::ThingTag>>>
ThingTagRepository::GetByPlaceID(int64_t place_id) {
  db::Params params{db::P(place_id)};
  auto rows = co_await db_->Query(kGetThingTagsByPlaceID, std::move(params));
  if (!rows) co_return rows.error();
  std::vector<models::ThingTag> links;
  links.reserve(static_cast<size_t>(rows->Size()));
  for (int r = 0; r < rows->Size(); ++r) {
    auto t = ReadThingTag(*rows, r);
    // An unreadable row fails the whole listing instead of leaving a link out silently.
    if (!t) co_return t.error();
    links.push_back(std::move(*t));
  }
  co_return links;
}

boost::asio::awaitable<base::Result<db::Rows>> ThingTagRepository::GetRowsByPlaceID(
    int64_t place_id) {
  db::Params params{db::P(place_id)};
  co_return co_await db_->Query(kGetThingTagRowsByPlaceID, std::move(params));
}

ThingTagRepository InitThingTagRepository(std::shared_ptr<db::Pool> db) {
  return ThingTagRepository(std::move(db));
}

}  // namespace cubbyhold::repositories
