/*
 * Checks how times are moved into the zone a request asks for, how they are printed, and how RFC
 * 3339 text is parsed. A Timestamp holds an instant, an offset and an optional zone; ApplyLocation
 * changes how it is shown and leaves the instant alone, and FormatTime turns it into wall-clock
 * text. Most location tests therefore build records with NewYear, convert them under a Request and
 * compare the formatted text. The parsing tests look at instant, offset and zone directly, and at
 * exact error messages.
 */
#include "internal/helpers/location.h"

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/helpers/time_text.h"
#include "internal/http/context.h"

namespace helpers = cubbyhold::helpers;
namespace models = cubbyhold::models;
using cubbyhold::http::Context;
using namespace std::chrono_literals;
using std::chrono::microseconds;

namespace {

// 2024-01-01 00:00:00 UTC, as the database delivers it in the given offset.
models::Timestamp NewYear(std::chrono::seconds offset = 0s, microseconds extra = 0us) {
  models::Timestamp t;
  // The instant is the same whatever offset is passed; the offset affects display alone.
  t.instant = date::sys_days{date::year{2024} / 1 / 1} + extra;
  t.offset = offset;
  return t;
}

// A bare GET context in which just the time zone is set; nullopt stands for a request that names
// no zone.
struct Request {
  Context c{"GET", "/", {}, ""};
  explicit Request(std::optional<std::string> zone) { c.timezone = std::move(zone); }
};

// Three outcomes are told apart. A known zone replaces the database's offset, an empty name, "UTC"
// or "Local" shows UTC, and a missing or unknown name keeps the offset the database gave.
TEST(ApplyLocation, ZoneNames) {
  struct Case {
    std::optional<std::string> header;
    std::chrono::seconds db_offset;
    std::string shown;
  };
  // Pairing zones with a non-zero database offset shows that the two do not add up: Asia/Kolkata
  // with -2h gives 05:30, not 03:30.
  const Case cases[] = {
      {std::nullopt, 0s, "2024-01-01 00:00:00"},
      {std::nullopt, 3h, "2024-01-01 03:00:00"},  // the database's own offset stays
      {"Asia/Tokyo", 0s, "2024-01-01 09:00:00"},
      {"Asia/Tokyo", 3h, "2024-01-01 09:00:00"},
      {"America/New_York", 0s, "2023-12-31 19:00:00"},
      {"Asia/Kolkata", -2h, "2024-01-01 05:30:00"},
      {"Not/AZone", 0s, "2024-01-01 00:00:00"},
      {"Not/AZone", 3h, "2024-01-01 03:00:00"},
      {"../../etc/passwd", 3h, "2024-01-01 03:00:00"},
      {"", 3h, "2024-01-01 00:00:00"},
      {"UTC", 3h, "2024-01-01 00:00:00"},
      {"Local", 3h, "2024-01-01 00:00:00"},
      {"Etc/UTC", 3h, "2024-01-01 00:00:00"},
      {"asia/tokyo", 3h, "2024-01-01 03:00:00"},  // zone names are case-sensitive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.value_or("(no header)"));
    Request r(c.header);
    models::Place place;
    place.CreatedAt = NewYear(c.db_offset);
    // Exactly one day later, so the time of day must match CreatedAt while the date differs.
    place.UpdatedAt = NewYear(c.db_offset, 1h * 24);
    models::Place& same = helpers::ApplyLocation(r.c, place);
    // The record is converted in place and the same object is handed back, not a copy.
    EXPECT_EQ(&same, &place);
    EXPECT_EQ(helpers::FormatTime(place.CreatedAt), c.shown);
    EXPECT_EQ(place.CreatedAt.instant, NewYear().instant);
    // The date takes the first 10 characters, so both sides are compared from the space onward.
    EXPECT_EQ(helpers::FormatTime(place.UpdatedAt).substr(10), c.shown.substr(10));
  }
}

// FindZone has three kinds of answer: nullopt for an unknown name, a null pointer for UTC, and a
// pointer to a zone otherwise.
TEST(ApplyLocation, RepeatedLookupsAgree) {
  auto first = helpers::FindZone("Europe/Berlin");
  auto again = helpers::FindZone("Europe/Berlin");
  // Both layers need checking, since an optional that holds a null pointer is still true.
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(*first, *again);
  EXPECT_EQ((*first)->name(), "Europe/Berlin");
  // Comparing the optional with nullptr looks at the held pointer, so an empty optional would fail
  // here.
  for (const char* utc : {"", "UTC", "Local"}) EXPECT_EQ(helpers::FindZone(utc), nullptr) << utc;
  // Asked twice, because a repeated failure must give the same answer as the first.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(helpers::FindZone("Not/AZone"), std::nullopt);
}

// Odd threads all ask for one valid zone while even ones each ask for a different unknown name, so
// successful and failed lookups overlap.
TEST(ApplyLocation, ConcurrentRequests) {
  std::vector<std::thread> threads;
  std::vector<std::string> shown(8);
  for (size_t i = 0; i < shown.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. Each thread writes its
    // own element of a vector sized beforehand, so no lock is needed for the results.
    threads.emplace_back([i, &shown] {
      Request r(i % 2 ? "Pacific/Auckland" : "Bogus/Zone" + std::to_string(i));
      models::Tag tag;
      tag.CreatedAt = NewYear();
      shown[i] = helpers::FormatTime(helpers::ApplyLocation(r.c, tag).CreatedAt);
    });
  }
  // Joining first makes the threads' writes visible to the comparisons below; destroying a thread
  // that is still joinable would end the program.
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < shown.size(); ++i) {
    // Auckland is on daylight time in January, 13 hours ahead of UTC. Unknown names keep the zero
    // offset from NewYear.
    EXPECT_EQ(shown[i], i % 2 ? "2024-01-01 13:00:00" : "2024-01-01 00:00:00");
  }
}

// Every time field a record kind carries is converted, for single records and lists alike.
TEST(ApplyLocation, EveryKindAndList) {
  Request r("Asia/Tokyo");
  const std::string tokyo = "2024-01-01 09:00:00";

  models::Thing thing{.CreatedAt = NewYear(), .UpdatedAt = NewYear()};
  helpers::ApplyLocation(r.c, thing);
  EXPECT_EQ(helpers::FormatTime(thing.CreatedAt), tokyo);
  EXPECT_EQ(helpers::FormatTime(thing.UpdatedAt), tokyo);

  models::ThingTag thing_tag;
  thing_tag.CreatedAt = thing_tag.UpdatedAt = NewYear();
  helpers::ApplyLocation(r.c, thing_tag);
  EXPECT_EQ(helpers::FormatTime(thing_tag.CreatedAt), tokyo);
  EXPECT_EQ(helpers::FormatTime(thing_tag.UpdatedAt), tokyo);

  // CreatedAt is the one time set and checked for an image, here and in the list below.
  models::Image image{.CreatedAt = NewYear()};
  helpers::ApplyLocation(r.c, image);
  EXPECT_EQ(helpers::FormatTime(image.CreatedAt), tokyo);

  models::ThingNotification n{
      .NotificationDate = NewYear(), .CreatedAt = NewYear(), .UpdatedAt = NewYear()};
  helpers::ApplyLocation(r.c, n);
  EXPECT_EQ(helpers::FormatTime(n.NotificationDate), tokyo);
  EXPECT_EQ(helpers::FormatTime(n.CreatedAt), tokyo);
  EXPECT_EQ(helpers::FormatTime(n.UpdatedAt), tokyo);

  std::vector<models::ThingTag> tags(3);
  for (auto& t : tags) t.CreatedAt = t.UpdatedAt = NewYear();
  // A list is converted in place as well, and the returned reference is the list itself.
  auto& same_tags = helpers::ApplyLocation(r.c, tags);
  EXPECT_EQ(&same_tags, &tags);
  for (const auto& t : tags) {
    EXPECT_EQ(helpers::FormatTime(t.CreatedAt), tokyo);
    EXPECT_EQ(helpers::FormatTime(t.UpdatedAt), tokyo);
  }

  // This kind is tested as a list with all three of its times, the notification date included.
  std::vector<models::ExtThingNotification> due(2);
  for (auto& d : due) d.NotificationDate = d.CreatedAt = d.UpdatedAt = NewYear();
  helpers::ApplyLocation(r.c, due);
  for (const auto& d : due) {
    EXPECT_EQ(helpers::FormatTime(d.NotificationDate), tokyo);
    EXPECT_EQ(helpers::FormatTime(d.CreatedAt), tokyo);
    EXPECT_EQ(helpers::FormatTime(d.UpdatedAt), tokyo);
  }

  // For these lists one time per element is checked, enough to show that the conversion reaches
  // each element.
  std::vector<models::Place> places(2);
  std::vector<models::Thing> things(2);
  std::vector<models::Tag> plain_tags(2);
  std::vector<models::Image> images(2);
  for (auto& p : places) p.CreatedAt = p.UpdatedAt = NewYear();
  for (auto& t : things) t.CreatedAt = t.UpdatedAt = NewYear();
  for (auto& t : plain_tags) t.CreatedAt = t.UpdatedAt = NewYear();
  for (auto& i : images) i.CreatedAt = NewYear();
  helpers::ApplyLocation(r.c, places);
  helpers::ApplyLocation(r.c, things);
  helpers::ApplyLocation(r.c, plain_tags);
  helpers::ApplyLocation(r.c, images);
  for (const auto& p : places) EXPECT_EQ(helpers::FormatTime(p.UpdatedAt), tokyo);
  for (const auto& t : things) EXPECT_EQ(helpers::FormatTime(t.UpdatedAt), tokyo);
  for (const auto& t : plain_tags) EXPECT_EQ(helpers::FormatTime(t.UpdatedAt), tokyo);
  for (const auto& i : images) EXPECT_EQ(helpers::FormatTime(i.CreatedAt), tokyo);
}

TEST(FormatTime, WallClock) {
  // Takes the day and the time within it in UTC; the offset shifts the display, not the instant.
  auto at = [](date::sys_days day, microseconds since_midnight, std::chrono::seconds offset) {
    models::Timestamp t;
    t.instant = day + since_midnight;
    t.offset = offset;
    return t;
  };
  const date::sys_days epoch = date::sys_days{date::year{1970} / 1 / 1};
  struct Case {
    models::Timestamp t;
    std::string shown;
  };
  // Fractions of a second are dropped by rounding down, which matters before 1970: -1us shows as
  // 23:59:59 and -1000001us as 23:59:58. Offsets can carry into another day or year, as 23:00 on
  // December 31 plus one hour does. Years are padded to four digits.
  const Case cases[] = {
      {at(epoch, 0us, 0s), "1970-01-01 00:00:00"},
      {at(epoch, 999999us, 0s), "1970-01-01 00:00:00"},
      {at(epoch, -1us, 0s), "1969-12-31 23:59:59"},  // toward the past, not toward zero
      {at(epoch, -500000us, 0s), "1969-12-31 23:59:59"},
      {at(epoch, -1000001us, 0s), "1969-12-31 23:59:58"},
      {at(epoch, 0us, -1h), "1969-12-31 23:00:00"},
      {at(date::sys_days{date::year{2024} / 2 / 29}, 23h + 59min + 59s, 0s), "2024-02-29 23:59:59"},
      {at(date::sys_days{date::year{2024} / 12 / 31}, 23h, 1h), "2025-01-01 00:00:00"},
      {at(date::sys_days{date::year{999} / 3 / 4}, 5h + 6min + 7s, 0s), "0999-03-04 05:06:07"},
  };
  for (const auto& c : cases) EXPECT_EQ(helpers::FormatTime(c.t), c.shown);

  // A named zone follows its own rules: Berlin is one hour ahead in winter, two in summer.
  const date::time_zone* berlin = date::locate_zone("Europe/Berlin");
  models::Timestamp winter = at(date::sys_days{date::year{2024} / 1 / 15}, 12h, 0s);
  models::Timestamp summer = at(date::sys_days{date::year{2024} / 7 / 15}, 12h, 0s);
  // Both offsets are zero, so the hours added below come from the zone, which takes precedence
  // over the offset.
  winter.zone = summer.zone = berlin;
  EXPECT_EQ(helpers::FormatTime(winter), "2024-01-15 13:00:00");
  EXPECT_EQ(helpers::FormatTime(summer), "2024-07-15 14:00:00");
}

// The instant is the written time minus its offset: 12:34:56.000001 at +01:00 becomes
// 11:34:56.000001 UTC.
TEST(ParseRFC3339, Accepted) {
  struct Case {
    std::string text;
    date::sys_days day;
    microseconds utc_since_midnight;
    std::chrono::seconds offset;
  };
  const date::sys_days jan1 = date::sys_days{date::year{2024} / 1 / 1};
  // Digits past the microsecond are cut off, not rounded: .123456789 gives 123456us, where
  // rounding would give 123457us. An offset of -00:00 counts as zero.
  const Case cases[] = {
      {"2024-01-01T00:00:00Z", jan1, 0us, 0s},
      {"2024-01-01T09:00:00+09:00", jan1, 0us, 9h},
      {"2024-01-01T05:30:00+05:30", jan1, 0us, 5h + 30min},
      {"2023-12-31T21:00:00-03:00", jan1, 0us, -3h},
      {"2024-01-01T00:00:00+00:00", jan1, 0us, 0s},
      {"2024-01-01T00:00:00-00:00", jan1, 0us, 0s},
      {"2024-01-01T00:00:00.5Z", jan1, 500000us, 0s},
      {"2024-01-01T00:00:00.123456789Z", jan1, 123456us, 0s},
      {"2024-01-01T12:34:56.000001+01:00", jan1, 11h + 34min + 56s + 1us, 1h},
      {"2024-02-29T23:59:59Z", date::sys_days{date::year{2024} / 2 / 29}, 23h + 59min + 59s, 0s},
      {"0000-01-01T00:00:00Z", date::sys_days{date::year{0} / 1 / 1}, 0us, 0s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = helpers::ParseRFC3339(c.text);
    ASSERT_TRUE(t.ok()) << t.error().message;
    EXPECT_EQ(t->instant, c.day + c.utc_since_midnight);
    EXPECT_EQ(t->offset, c.offset);
    // With no zone set, the parsed offset decides how the time is displayed.
    EXPECT_EQ(t->zone, nullptr);
  }
  // The written offset is kept for display.
  EXPECT_EQ(helpers::FormatTime(*helpers::ParseRFC3339("2024-06-01T08:15:00+05:30")),
            "2024-06-01 08:15:00");
}

// Messages have the form of those from Go's time parser. A text of the wrong shape is reported
// with the unread rest and the layout piece expected there; a value out of range or extra text at
// the end gets a shorter message without the layout.
TEST(ParseRFC3339, Rejected) {
  const std::string as = R"( as "2006-01-02T15:04:05Z07:00": cannot parse )";
  struct Case {
    std::string text;
    std::string error;
  };
  // In "2024-1-01T00:00:00Z" reading stops at the month, so the rest quoted is "1-01T00:00:00Z"
  // against "01". Day limits follow the month and leap years: February 29 is refused in 2023 but
  // accepted in 2024 by the test above. A second of 60 is refused as well.
  const Case cases[] = {
      {"", R"(parsing time "")" + as + R"("" as "2006")"},
      {"x", R"(parsing time "x")" + as + R"("x" as "2006")"},
      {"2024-01-01 00:00:00Z",
       R"(parsing time "2024-01-01 00:00:00Z")" + as + R"(" 00:00:00Z" as "T")"},
      {"2024-01-01t00:00:00Z",
       R"(parsing time "2024-01-01t00:00:00Z")" + as + R"("t00:00:00Z" as "T")"},
      {"2024-01-01", R"(parsing time "2024-01-01")" + as + R"("" as "T")"},
      {"2024-01-01T00:00:00", R"(parsing time "2024-01-01T00:00:00")" + as + R"("" as "Z07:00")"},
      {"2024-01-01T00:00:00z",
       R"(parsing time "2024-01-01T00:00:00z")" + as + R"("z" as "Z07:00")"},
      {"2024-01-01T00:00:00+0900",
       R"(parsing time "2024-01-01T00:00:00+0900")" + as + R"("+0900" as "Z07:00")"},
      {"2024-01-01T00:00:00+9:00",
       R"(parsing time "2024-01-01T00:00:00+9:00")" + as + R"("+9:00" as "Z07:00")"},
      {"2024-01-01T00:00:00.Z",
       R"(parsing time "2024-01-01T00:00:00.Z")" + as + R"(".Z" as "Z07:00")"},
      {"2024-1-01T00:00:00Z",
       R"(parsing time "2024-1-01T00:00:00Z")" + as + R"("1-01T00:00:00Z" as "01")"},
      {"2024-01-01T1:00:00Z",
       R"(parsing time "2024-01-01T1:00:00Z")" + as + R"("1:00:00Z" as "15")"},
      {"2024-01-01T00:00Z", R"(parsing time "2024-01-01T00:00Z")" + as + R"("Z" as ":")"},
      {"2024-13-01T00:00:00Z", R"(parsing time "2024-13-01T00:00:00Z": month out of range)"},
      {"2024-00-01T00:00:00Z", R"(parsing time "2024-00-01T00:00:00Z": month out of range)"},
      {"2024-02-30T00:00:00Z", R"(parsing time "2024-02-30T00:00:00Z": day out of range)"},
      {"2023-02-29T00:00:00Z", R"(parsing time "2023-02-29T00:00:00Z": day out of range)"},
      {"2024-04-31T00:00:00Z", R"(parsing time "2024-04-31T00:00:00Z": day out of range)"},
      {"2024-01-00T00:00:00Z", R"(parsing time "2024-01-00T00:00:00Z": day out of range)"},
      {"2024-01-01T24:00:00Z", R"(parsing time "2024-01-01T24:00:00Z": hour out of range)"},
      {"2024-01-01T00:60:00Z", R"(parsing time "2024-01-01T00:60:00Z": minute out of range)"},
      {"2024-01-01T00:00:60Z", R"(parsing time "2024-01-01T00:00:60Z": second out of range)"},
      {"2024-01-01T00:00:00+24:00",
       R"(parsing time "2024-01-01T00:00:00+24:00": time zone offset hour out of range)"},
      {"2024-01-01T00:00:00+01:60",
       R"(parsing time "2024-01-01T00:00:00+01:60": time zone offset minute out of range)"},
      {"2024-01-01T00:00:00Z ", R"(parsing time "2024-01-01T00:00:00Z ": extra text: " ")"},
      {"2024-01-01T00:00:00+01:00:00",
       R"(parsing time "2024-01-01T00:00:00+01:00:00": extra text: ":00")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = helpers::ParseRFC3339(c.text);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().message, c.error);
  }
}

}  // namespace
