/*
 * Runs the fixed read-only statements for browsing by tag and by place and turns their rows into
 * model records. TagThings takes its page from TagThingRows and maps it by column position, so the
 * select list of kTagThings and the reads in TagThings have to change together. The order travels
 * as text: OrderText names it, the name is bound as $4, and the CASE expressions of the statement
 * compare with the same spelling. A failed query or an unreadable column ends the method with that
 * error, and the rows read so far are dropped.
 */
#include "internal/repositories/browse.h"

#include <string_view>
#include <utility>

#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace db = services::db;
using base::Result;

namespace {

// A title whose runs of digits are padded with zeros, so that they sort by their value as the
// web app's collator sorts them ("Jar 2" before "Jar 10").
#define CUBBYHOLD_NUMERIC_TITLE                                                               \
  "(SELECT string_agg(CASE WHEN x.part[1] ~ '^[0-9]' THEN lpad(x.part[1], 30, '0') ELSE "     \
  "x.part[1] END, '' ORDER BY x.n) FROM regexp_matches(t.title, '[0-9]+|[^0-9]+', 'g') WITH " \
  "ORDINALITY AS x(part, n))"

// $4 names the order; each CASE is NULL for every row under the other orders, so only the
// chosen key sorts, and the id breaks ties.
constexpr std::string_view kTagThings =
    "SELECT t.id, t.title, t.description, t.created_at, t.updated_at, pt.place_id, "
    "(SELECT i.image FROM thing_image i WHERE i.thing_id = t.id ORDER BY i.id LIMIT 1), "
    "n.notification_date "
    "FROM thing_tag tt JOIN thing t ON t.id = tt.thing_id "
    "JOIN place_thing pt ON pt.thing_id = t.id "
    "LEFT JOIN thing_notification n ON n.thing_id = t.id WHERE tt.tag_id = $1 "
    "ORDER BY (CASE WHEN $4 = 'title-en' THEN " CUBBYHOLD_NUMERIC_TITLE
    " END) COLLATE "
    "\"en-x-icu\", (CASE WHEN $4 = 'title-ru' THEN " CUBBYHOLD_NUMERIC_TITLE
    " END) COLLATE "
    "\"ru-x-icu\", "
    "CASE WHEN $4 = 'newest' THEN t.created_at END DESC, "
    "CASE WHEN $4 = 'changed' THEN t.updated_at END DESC, "
    "CASE WHEN $4 = 'reminder' THEN n.notification_date END NULLS LAST, t.id "
    "LIMIT $2 OFFSET $3";

#undef CUBBYHOLD_NUMERIC_TITLE

// Has the same inner join to place_thing as the page statement, so a tagged thing without a place
// link is missing from the total as it is from the pages. Changing the join in one of them would
// make the page count disagree with the list.
constexpr std::string_view kTagThingCount =
    "SELECT count(*) FROM thing_tag tt JOIN place_thing pt ON pt.thing_id = tt.thing_id "
    "WHERE tt.tag_id = $1";
// The left joins keep a tag that nothing carries, and count(pt.thing_id) skips NULLs, so such a
// tag gets 0. A tag on three things, one of them without a place link, gets 2.
constexpr std::string_view kTagCounts =
    "SELECT g.id, g.title, g.style, count(pt.thing_id) FROM tag g "
    "LEFT JOIN thing_tag tt ON tt.tag_id = g.id "
    "LEFT JOIN place_thing pt ON pt.thing_id = tt.thing_id "
    "GROUP BY g.id ORDER BY g.title COLLATE \"C\", g.id";
// below pairs every place with itself and each place under it; UNION drops a pair already
// reached, so a cycle ends the walk. Joining the pairs with the counts once keeps the planner's
// estimate small: joined twice, it guesses millions of rows and compiles the statement (JIT),
// which costs ten times the statement itself.
constexpr std::string_view kPlaceCounts =
    "WITH RECURSIVE direct AS (SELECT place_id, count(*) AS n FROM place_thing GROUP BY "
    "place_id), "
    "below (top, id) AS (SELECT id, id FROM place UNION "
    "SELECT b.top, p.id FROM below b JOIN place p ON p.parent_id = b.id) "
    "SELECT b.top, coalesce(max(d.n) FILTER (WHERE b.id = b.top), 0), "
    "coalesce(sum(d.n), 0)::bigint, count(*) - 1 FROM below b "
    "LEFT JOIN direct d ON d.place_id = b.id GROUP BY b.top ORDER BY b.top";

// These names must match the literals in kTagThings: with an unknown name every CASE is NULL and
// the page falls back to id order without an error. The language matters only for titles.
std::string_view OrderText(models::ThingOrder order, models::FindLanguage language) {
  switch (order) {
    case models::ThingOrder::kTitle:
      return language == models::FindLanguage::kRussian ? "title-ru" : "title-en";
    case models::ThingOrder::kNewest:
      return "newest";
    case models::ThingOrder::kChanged:
      return "changed";
    case models::ThingOrder::kReminder:
      return "reminder";
  }
  // A value that no case matches is sorted as an English title.
  return "title-en";
}

}  // namespace

boost::asio::awaitable<Result<std::vector<models::ListedThing>>> BrowseRepository::TagThings(
    int64_t tag_id, models::ThingOrder order, models::FindLanguage language, int64_t limit,
    int64_t offset) {
  auto rows = co_await TagThingRows(tag_id, order, language, limit, offset);
  if (!rows) co_return rows.error();
  std::vector<models::ListedThing> out;
  out.reserve(static_cast<std::size_t>(rows->Size()));
  for (int r = 0; r < rows->Size(); ++r) {
    models::ListedThing item;
    auto& t = item.thing;
    // Fills columns 0 to 5 in the order of the arguments. The two columns that may be NULL, 6 and
    // 7, are read apart below and leave their member unset when they are.
    if (auto read =
            ReadRow(*rows, r, t.ID, t.Title, t.Description, t.CreatedAt, t.UpdatedAt, t.PlaceID);
        !read) {
      co_return read.error();
    }
    if (!rows->IsNull(r, 6)) item.image = std::string(rows->Text(r, 6));
    if (!rows->IsNull(r, 7)) {
      models::Timestamp date;
      if (auto read = ReadColumn(*rows, r, 7, date); !read) co_return read.error();
      item.reminder = date;
    }
    out.push_back(std::move(item));
  }
  co_return out;
}

boost::asio::awaitable<Result<db::Rows>> BrowseRepository::TagThingRows(
    int64_t tag_id, models::ThingOrder order, models::FindLanguage language, int64_t limit,
    int64_t offset) {
  // Bound by position: $1 tag, $2 limit, $3 offset, $4 order name, which is not the order of the
  // method's own arguments.
  db::Params params{db::P(tag_id), db::P(limit), db::P(offset), db::P(OrderText(order, language))};
  co_return co_await db_->Query(kTagThings, std::move(params));
}

boost::asio::awaitable<Result<int64_t>> BrowseRepository::TagThingCount(int64_t tag_id) {
  db::Params params{db::P(tag_id)};
  auto rows = co_await db_->Query(kTagThingCount, std::move(params));
  if (!rows) co_return rows.error();
  // count(*) without GROUP BY gives one row even for an unknown tag, with 0 in it, so this only
  // guards the read below.
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return rows->Int64(0, 0);
}

boost::asio::awaitable<Result<std::vector<models::TagCount>>> BrowseRepository::TagCounts() {
  auto rows = co_await db_->Query(kTagCounts, db::Params{});
  if (!rows) co_return rows.error();
  std::vector<models::TagCount> out(static_cast<std::size_t>(rows->Size()));
  for (int r = 0; r < rows->Size(); ++r) {
    auto& c = out[static_cast<std::size_t>(r)];
    if (auto read = ReadRow(*rows, r, c.tag_id, c.title, c.style, c.things); !read) {
      co_return read.error();
    }
  }
  co_return out;
}

// With one thing in House and two in Kitchen below it, House pairs with itself and Kitchen: things
// 1, subtree_things 3, subtree_places 1, as the pair with itself is subtracted. Kitchen gets 2, 2
// and 0. The counts are grouped by place before the join, so no pair is multiplied and count(*)
// stays a count of places.
boost::asio::awaitable<Result<std::vector<models::PlaceCount>>> BrowseRepository::PlaceCounts() {
  auto rows = co_await db_->Query(kPlaceCounts, db::Params{});
  if (!rows) co_return rows.error();
  std::vector<models::PlaceCount> out(static_cast<std::size_t>(rows->Size()));
  for (int r = 0; r < rows->Size(); ++r) {
    auto& c = out[static_cast<std::size_t>(r)];
    if (auto read = ReadRow(*rows, r, c.place_id, c.things, c.subtree_things, c.subtree_places);
        !read) {
      co_return read.error();
    }
  }
  co_return out;
}

}  // namespace cubbyhold::repositories
