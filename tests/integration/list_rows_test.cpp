// The tree, the things of a subtree, the due and upcoming reminders and the tag pages written
// straight from their rows give the same text as the answers built from records, on a real
// PostgreSQL whose session zone has summer time and half-hour offsets: ties in titles among many
// siblings and tags, escaping, times with fractions, before 1900 (an offset in seconds) and past
// the year 9999, in several zones.

#include "internal/mappers/list_rows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/dto/browse.h"
#include "internal/dto/place.h"
#include "internal/dto/reminder.h"
#include "internal/dto/thing.h"
#include "internal/dto/thing_notification.h"
#include "internal/helpers/location.h"
#include "internal/mappers/browse.h"
#include "internal/mappers/place.h"
#include "internal/mappers/reminder.h"
#include "internal/mappers/thing.h"
#include "internal/mappers/thing_notification.h"
#include "internal/models/request_locals.h"
#include "internal/repositories/browse.h"
#include "internal/repositories/find.h"
#include "internal/repositories/place.h"
#include "internal/repositories/reminder.h"
#include "internal/repositories/thing.h"
#include "internal/repositories/thing_notification.h"
#include "internal/repositories/thing_tag.h"
#include "internal/services/db/db.h"
#include "tests/support/async.h"
#include "tests/support/pg.h"

namespace cubbyhold {
namespace {

namespace db = services::db;

// Titles repeat among siblings and tags, so the order of ties is tested too.
constexpr const char* kFill[] = {
    "ALTER DATABASE current_database_placeholder SET timezone TO 'America/St_Johns'",
    "INSERT INTO place (id, title, created_at, updated_at) VALUES "
    "(1, 'house', '1890-01-01 00:00:00+00', '12000-06-01 10:00:00+00'), "
    "(2, 'garage & <shed>', '2019-03-10 06:30:00.5+00', '2019-11-03 05:59:59.999999+00'), "
    "(3, 'attic \"top\"', '2020-03-29 01:00:00+00', '2020-10-25 00:59:59+00')",
    "INSERT INTO place (id, parent_id, title, created_at, updated_at) "
    "SELECT 100 + i, 1 + i % 2, (ARRAY['box', 'Box', 'bäck', 'a & <b>', 'box'])[1 + i % 5], "
    "timestamptz '2018-01-01 00:00:00+00' + i * interval '9 days 7 hours 13 minutes 7.654321 "
    "seconds', timestamptz '2018-01-01 00:00:00+00' + i * interval '11 days 3 hours 1 minute' "
    "FROM generate_series(0, 79) AS i",
    "INSERT INTO place (id, parent_id, title, created_at, updated_at) "
    "SELECT 200 + i, 100 + i % 5, 'shelf ' || (i % 3), now(), now() FROM generate_series(0, 39) "
    "AS i",
    // A chain deeper than any list, and a pair of places that are each other's parent.
    "INSERT INTO place (id, parent_id, title) SELECT 300 + i, CASE WHEN i = 0 THEN 3 ELSE 299 + i "
    "END, 'level ' || i FROM generate_series(0, 39) AS i",
    "INSERT INTO place (id, title) VALUES (400, 'x'), (401, 'y')",
    "UPDATE place SET parent_id = 401 WHERE id = 400",
    "UPDATE place SET parent_id = 400 WHERE id = 401",
    "INSERT INTO thing (id, title, description, created_at, updated_at) "
    "SELECT i, (ARRAY['lamp', 'Lamp', 'cord \\ plug', 'élan'])[1 + i % 4], 'line' || chr(10) || "
    "'two\t' || i, timestamptz '2017-06-01 12:00:00+00' + i * interval '3 days 1 hour 1.5 "
    "seconds', timestamptz '2021-01-01 00:00:00+00' + (i / 3) * interval '5 days' "
    "FROM generate_series(1, 400) AS i",
    "INSERT INTO place_thing (place_id, thing_id) SELECT (ARRAY[1, 2, 100, 101, 205, 339])[1 + i "
    "% 6], i FROM generate_series(1, 400) AS i",
    "INSERT INTO tag (id, title, style, created_at, updated_at) "
    "SELECT i, (ARRAY['red', 'Red', 'blue', 'red <hot>'])[1 + i % 4], 'style ' || i, "
    "timestamptz '2016-02-29 23:59:59+00' + i * interval '40 days', timestamptz '2022-03-27 "
    "01:30:00+00' + (i / 4) * interval '1 day' FROM generate_series(1, 30) AS i",
    // The first things carry every tag (more than a short list), the others a few.
    "INSERT INTO thing_tag (thing_id, tag_id) SELECT t, g FROM generate_series(1, 6) AS t, "
    "generate_series(1, 30) AS g",
    "INSERT INTO thing_tag (thing_id, tag_id) SELECT t, 1 + (t * k) % 30 FROM generate_series(7, "
    "400) AS t, generate_series(1, 3) AS k ON CONFLICT DO NOTHING",
    // Reminders from before 1900 to next year, some repeating, with notes and photographs.
    "INSERT INTO thing_notification (thing_id, notification_date, created_at, updated_at) "
    "SELECT i, CASE WHEN i = 1 THEN timestamptz '1890-06-01 12:00:00+00' ELSE now() - interval "
    "'1 year' + i * interval '5 days 7 hours 3.25 seconds' END, timestamptz '2019-03-31 "
    "00:30:00+00' + i * interval '1 day', timestamptz '2020-01-01 00:00:00.5+00' + i * interval "
    "'17 hours' FROM generate_series(1, 90) AS i",
    "INSERT INTO reminder_detail (thing_id, note, repeat_every, repeat_unit, repeat_from, "
    "series_start, zone) SELECT i, 'note \"' || i || '\" <b>', CASE WHEN i % 3 = 0 THEN i END, "
    "CASE WHEN i % 3 = 0 THEN (ARRAY['day', 'week', 'month', 'year'])[1 + i % 4] END, CASE WHEN "
    "i % 3 = 0 THEN (ARRAY['date', 'done'])[1 + i % 2] END, CASE WHEN i % 3 = 0 THEN now() END, "
    "'Europe/Berlin' FROM generate_series(1, 90, 2) AS i",
    "INSERT INTO thing_image (thing_id, image) SELECT i, CASE WHEN i % 8 = 0 THEN 'photo' || i "
    "ELSE 'photos/' || i || '.jpg' END FROM generate_series(4, 90, 4) AS i",
};

// Holds one database for the whole suite and fresh threads, pool and repositories for each test.
// Each comparison reads the same data twice, once as records mapped to a response and turned into
// JSON, once as rows written straight to text, and wants the two strings equal byte for byte.
// Tests share the filled tables, so one that writes must take its rows out again, or the counts
// and texts of the others change.
class ListRowsTest : public ::testing::Test {
 protected:
  // Runs the statements of kFill in order, since later ones use ids inserted by earlier ones. The
  // zone set by ALTER DATABASE reaches only sessions opened after it; the pool is built later,
  // with each test's fixture, so its connections start in that zone.
  static void SetUpTestSuite() {
    // The raw pointer owns the database from here until TearDownTestSuite deletes it.
    scratch_ = testing::CreateScratchDatabase().release();
    // Each statement is copied into a string because the placeholder is replaced in place and
    // kFill is constant.
    for (std::string sql : kFill) {
      const std::string placeholder = "current_database_placeholder";
      // Only the first occurrence in a statement is replaced. The double quotes make the name a
      // quoted identifier, so PostgreSQL takes it exactly as spelled.
      if (auto at = sql.find(placeholder); at != std::string::npos) {
        sql.replace(at, placeholder.size(), "\"" + scratch_->name() + "\"");
      }
      scratch_->Sql(sql);
    }
  }
  // The pools are members of the fixtures, so the last of them is gone before the database object
  // is deleted.
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }

  // Each zone the header may name: none, the names meaning UTC, zones with summer time,
  // quarter- and half-hour offsets, and one the zone database does not know.
  static std::vector<std::optional<std::string>> Zones() {
    // An absent zone and an empty one are separate cases, since the field is optional. Every zone
    // here goes through both ways of building the text, the unknown one too, so they must also
    // agree on what to do with a name that cannot be found.
    return {std::nullopt,
            "",
            "UTC",
            "Local",
            "Europe/Berlin",
            "America/New_York",
            "Asia/Kathmandu",
            "Australia/Lord_Howe",
            "America/St_Johns",
            "Pacific/Chatham",
            "Europe/Moscow",
            "No/Such_Zone"};
  }

  static testing::ScratchDatabase* scratch_;
  // Declared before the pool, which takes its executor. Members are destroyed in reverse order, so
  // the repositories and the pool go before the threads they run on.
  testing::IoThreads io_{2};
  // Needs scratch_ to be set already, which holds because gtest runs SetUpTestSuite before it
  // constructs the first fixture.
  std::shared_ptr<db::Pool> pool_ =
      std::make_shared<db::Pool>(io_.executor(), scratch_->settings());
  repositories::PlaceRepository places_ = repositories::InitPlaceRepository(pool_);
  repositories::ThingRepository things_ = repositories::InitThingRepository(pool_);
  repositories::ThingTagRepository links_ = repositories::InitThingTagRepository(pool_);
  repositories::ThingNotificationRepository due_ =
      repositories::InitThingNotificationRepository(pool_);
  repositories::ReminderRepository reminders_{pool_};
  repositories::BrowseRepository browse_{pool_};
  repositories::FindRepository find_ = repositories::InitFindRepository(pool_);
};

testing::ScratchDatabase* ListRowsTest::scratch_ = nullptr;

// The whole tree is compared once per zone. A mismatch is reported with its zone and the loop goes
// on, while a failed query or mapping ends the test, because its result could not be dereferenced.
TEST_F(ListRowsTest, TreeIsTheTextOfItsRecords) {
  for (const auto& zone : Zones()) {
    models::RequestLocals c;
    c.timezone = zone;
    auto records = io_.Run(places_.GetAll());
    ASSERT_TRUE(records) << records.error().message;
    // Must run before the mapping below, so that the expected text carries times in the request's
    // zone. The row side gets the same zone through RowTimes, built from the same locals.
    helpers::ApplyLocation(c, *records);
    const std::string want =
        dto::ToJsonText(dto::PlaceTreeResponse{mappers::ToPlaceTreeResponse(*records)});

    auto rows = io_.Run(places_.GetAllRows());
    ASSERT_TRUE(rows) << rows.error().message;
    mappers::RowTimes times(c);
    auto got = mappers::PlaceTreeText(*rows, times);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, want) << "Timezone " << zone.value_or("(none)");
    // The places of the cycle are reached from no top-level place.
    EXPECT_EQ(got->find(R"("title":"x")"), std::string::npos);
    // Place 339 ends the chain that starts under place 3, at level 41 if the top place counts as
    // the first. Equality alone would also hold if both sides cut the chain short, so its end is
    // looked for by title.
    EXPECT_NE(got->find(R"("title":"level 39")"), std::string::npos);
  }
}

TEST_F(ListRowsTest, ThingsOfSubtreeAreTheTextOfTheirRecords) {
  // Places 1, 2 and 3 are top-level, 100 is in the middle, 205 and 339 are leaves that hold
  // things, 400 belongs to the pair that are each other's parent, so the walk down has to end by
  // itself, and 0 is no place at all.
  const int64_t subtrees[] = {1, 2, 3, 100, 205, 339, 400, 0};
  for (const auto& zone : Zones()) {
    for (int64_t place : subtrees) {
      models::RequestLocals c;
      c.timezone = zone;
      auto records = io_.Run(things_.GetAllByPlaceID(place));
      ASSERT_TRUE(records) << records.error().message;
      // Things and their tag links come from two queries and are joined in the mapper. Things 1 to
      // 6 carry thirty tags each and are spread over all six holding places, so every non-empty
      // subtree here has at least one long tag list.
      auto tags = io_.Run(links_.GetByPlaceID(place));
      ASSERT_TRUE(tags) << tags.error().message;
      helpers::ApplyLocation(c, *records);
      // The tags carry times of their own, so they need the zone as well as the things.
      helpers::ApplyLocation(c, *tags);
      const std::string want =
          dto::ToJsonText(dto::ThingsExtResponse{mappers::ToThingsExtResponse(*records, *tags)});

      auto rows = io_.Run(things_.GetAllRowsByPlaceID(place));
      ASSERT_TRUE(rows) << rows.error().message;
      auto links = io_.Run(links_.GetRowsByPlaceID(place));
      ASSERT_TRUE(links) << links.error().message;
      mappers::RowTimes times(c);
      auto got = mappers::ThingsWithTagsText(*rows, *links, times);
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, want) << "place " << place << ", Timezone " << zone.value_or("(none)");
      // The subtree of place 1 takes in 100 and 205, which makes things with i % 6 equal to 0, 2
      // or 4: 200 of the 400. The size check shows that a long text was compared, not two short
      // ones that happen to agree.
      if (place == 1) {
        EXPECT_GT(got->size(), 100'000u);
      }
      // An unknown place gives an empty array and no error.
      if (place == 0) {
        EXPECT_EQ(*got, R"({"things":[]})");
      }
    }
  }
}

TEST_F(ListRowsTest, DueAndUpcomingListsAreTheTextOfTheirRecords) {
  models::Timestamp next_year;
  // PostgreSQL keeps timestamps to the microsecond, while the system clock may tick finer. The
  // last reminder lies about 111 days ahead (90 steps of 5 days 7 hours, less a year), so a bound
  // 366 days away takes in all ninety.
  next_year.instant = std::chrono::time_point_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now() + std::chrono::days(366));
  for (const auto& zone : Zones()) {
    models::RequestLocals c;
    c.timezone = zone;
    // Both due queries must see the same reminders although time passes between them. Steps are
    // over five days apart, and in a 365-day year the first one still ahead, number 69, falls due
    // about three hours after the fill.
    auto due = io_.Run(due_.GetExpired());
    ASSERT_TRUE(due) << due.error().message;
    helpers::ApplyLocation(c, *due);
    const std::string want_due = dto::ToJsonText(
        dto::ThingNotificationsExtResponse{mappers::ToThingNotificationsExtResponse(*due)});
    auto due_rows = io_.Run(due_.GetExpiredRows());
    ASSERT_TRUE(due_rows) << due_rows.error().message;
    mappers::RowTimes due_times(c);
    auto got_due = mappers::DueThingsText(*due_rows, due_times);
    ASSERT_TRUE(got_due) << got_due.error().message;
    EXPECT_EQ(*got_due, want_due) << "Timezone " << zone.value_or("(none)");
    // About 68 reminders start in the past; the looser bound only rules out a comparison of nearly
    // empty lists.
    EXPECT_GT(due->size(), 30u);

    auto upcoming = io_.Run(reminders_.Upcoming(next_year));
    ASSERT_TRUE(upcoming) << upcoming.error().message;
    // Ninety is every reminder in the fill, so overdue ones count as upcoming too. The size is
    // read here because the next statement moves the list away.
    ASSERT_EQ(upcoming->size(), 90u);
    // This mapper takes the locals itself, so no ApplyLocation call comes before it, unlike for
    // the due list.
    const std::string want_upcoming =
        dto::ToJsonText(mappers::ToUpcomingResponse(c, std::move(*upcoming)));
    auto upcoming_rows = io_.Run(reminders_.UpcomingRows(next_year));
    ASSERT_TRUE(upcoming_rows) << upcoming_rows.error().message;
    mappers::RowTimes upcoming_times(c);
    auto got_upcoming = mappers::UpcomingText(*upcoming_rows, upcoming_times);
    ASSERT_TRUE(got_upcoming) << got_upcoming.error().message;
    EXPECT_EQ(*got_upcoming, want_upcoming) << "Timezone " << zone.value_or("(none)");
  }
}

// Compares single pages of a tag's things, where both queries must also order ties alike, or a
// page would start or end at different things.
TEST_F(ListRowsTest, TagPagesAreTheTextOfTheirRecords) {
  using Order = models::ThingOrder;
  struct Page {
    int64_t tag;
    Order order;
    models::FindLanguage language;
    int64_t limit;
    int64_t offset;
  };
  // The cases cover a page with room for all things, a short window inside the ties, each order,
  // and an offset past the end. Ordering by change has ties as well: updated_at steps by i / 3, so
  // things 3, 4 and 5 share a time. Tag 30 is on 19 things, so offset 1000 leaves an empty page
  // whose total still has to match.
  const Page pages[] = {{1, Order::kTitle, models::FindLanguage::kEnglish, 500, 0},
                        {2, Order::kTitle, models::FindLanguage::kRussian, 7, 3},
                        {3, Order::kNewest, models::FindLanguage::kEnglish, 50, 0},
                        {4, Order::kChanged, models::FindLanguage::kEnglish, 500, 10},
                        {5, Order::kReminder, models::FindLanguage::kEnglish, 500, 0},
                        {30, Order::kTitle, models::FindLanguage::kEnglish, 50, 1000}};
  for (const auto& zone : Zones()) {
    for (const Page& p : pages) {
      models::RequestLocals c;
      c.timezone = zone;
      models::TagThingsPage records;
      auto things = io_.Run(browse_.TagThings(p.tag, p.order, p.language, p.limit, p.offset));
      ASSERT_TRUE(things) << things.error().message;
      records.things = std::move(*things);
      auto total = io_.Run(browse_.TagThingCount(p.tag));
      ASSERT_TRUE(total) << total.error().message;
      records.total = *total;
      // One holder per thing, in page order, with repeats where things share a place.
      std::vector<int64_t> holders;
      for (const auto& t : records.things) holders.push_back(t.thing.PlaceID);
      auto places = io_.Run(find_.Places(holders));
      ASSERT_TRUE(places) << places.error().message;
      // Copied, not moved, because the row side below uses the same places. Total, limit and
      // offset are shared in the same way, so only the things are read twice.
      records.places = *places;
      const std::string want =
          dto::ToJsonText(mappers::ToTagThingsResponse(c, std::move(records), p.limit, p.offset));

      auto rows = io_.Run(browse_.TagThingRows(p.tag, p.order, p.language, p.limit, p.offset));
      ASSERT_TRUE(rows) << rows.error().message;
      mappers::RowTimes times(c);
      auto got = mappers::TagThingsText(*rows, *places, {*total, p.limit, p.offset}, times);
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, want) << "tag " << p.tag << ", Timezone " << zone.value_or("(none)");
      // Leaves out the seven-thing page, which need not contain a reminder or a picture, and the
      // empty one. On the others both fields must appear, so their formatting is known to have
      // been compared.
      if (p.limit >= 50 && p.offset < 1000) {
        EXPECT_NE(got->find(R"("reminder_date":")"), std::string::npos);
        EXPECT_NE(got->find(R"("picture":")"), std::string::npos);
      }
    }
  }
}

// Thing 999 has a due reminder but no row in place_thing. Both ways must refuse the whole list
// with the same message, not drop the thing or write it without a place.
TEST_F(ListRowsTest, DueListFailsForAThingWithoutItsPlace) {
  scratch_->Sql("INSERT INTO thing (id, title) VALUES (999, 'loose')");
  scratch_->Sql(
      "INSERT INTO thing_notification (thing_id, notification_date) VALUES (999, now() - "
      "interval '1 day')");
  auto due = io_.Run(due_.GetExpired());
  // The row query itself succeeds; the missing place is only noticed when the text is built,
  // whereas the record query already returns the error.
  auto rows = io_.Run(due_.GetExpiredRows());
  ASSERT_TRUE(rows) << rows.error().message;
  mappers::RowTimes times(models::RequestLocals{});
  auto got = mappers::DueThingsText(*rows, times);
  // Removed before the outcomes are checked, since a failed ASSERT returns at once and the loose
  // thing would then break the due list for other tests. The reminder goes first because it refers
  // to the thing.
  scratch_->Sql("DELETE FROM thing_notification WHERE thing_id = 999");
  scratch_->Sql("DELETE FROM thing WHERE id = 999");
  ASSERT_FALSE(due);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, due.error().message);
}

}  // namespace
}  // namespace cubbyhold
