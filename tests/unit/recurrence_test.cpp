// Reminder repeats counted on a zone's wall clock: month ends, leap days and daylight-saving
// changes land on the intended local day and hour.

#include "internal/services/reminders/recurrence.h"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <string>

namespace cubbyhold::services::reminders {
namespace {

using models::RepeatFrom;
using models::RepeatUnit;

// Null stands for UTC here and in the functions under test; locate_zone throws for a name it does
// not know.
const date::time_zone* Zone(const std::string& name) {
  return name == "UTC" ? nullptr : date::locate_zone(name);
}

// A local wall clock "YYYY-MM-DD hh:mm" in the zone, as an instant.
Seconds Local(const date::time_zone* zone, const std::string& text) {
  std::istringstream in(text);
  // Local seconds carry no zone: the text is read as a bare wall clock and becomes an instant only
  // below.
  date::local_seconds local;
  in >> date::parse("%Y-%m-%d %H:%M", local);
  EXPECT_FALSE(in.fail()) << text;
  // With earliest, an hour that occurs twice in autumn means its first pass, and one skipped in
  // spring the moment of the jump; without a choice to_sys would throw for both.
  return zone == nullptr ? Seconds{local.time_since_epoch()}
                         : zone->to_sys(local, date::choose::earliest);
}

// The way back from Local, so the tests compare wall clocks instead of instants.
std::string Show(const date::time_zone* zone, Seconds t) {
  if (zone == nullptr) return date::format("%Y-%m-%d %H:%M", t);
  return date::format("%Y-%m-%d %H:%M", date::make_zoned(zone, t).get_local_time());
}

TEST(RecurrenceTest, AddLocalKeepsTheWallClock) {
  struct Case {
    const char* zone;
    const char* start;
    RepeatUnit unit;
    int64_t count;
    const char* want;
  };
  // A month that is too short gives its last day: 31 January plus one month is 29 February in 2024
  // and 28 February in 2023. The months are added in one go, so plus three is 30 April, not 29.
  // Three weeks from 15 December are 21 days, which is 5 January.
  const Case cases[] = {
      {"UTC", "2024-01-31 09:00", RepeatUnit::kMonth, 1, "2024-02-29 09:00"},
      {"UTC", "2023-01-31 09:00", RepeatUnit::kMonth, 1, "2023-02-28 09:00"},
      {"UTC", "2024-01-31 09:00", RepeatUnit::kMonth, 3, "2024-04-30 09:00"},
      {"UTC", "2024-02-29 09:00", RepeatUnit::kYear, 1, "2025-02-28 09:00"},
      {"UTC", "2024-12-15 09:00", RepeatUnit::kMonth, 1, "2025-01-15 09:00"},
      {"UTC", "2024-12-15 09:00", RepeatUnit::kWeek, 3, "2025-01-05 09:00"},
      // Spring forward in Berlin (31 March 2024, 02:00 -> 03:00): the hour stays 09:00.
      {"Europe/Berlin", "2024-03-30 09:00", RepeatUnit::kDay, 1, "2024-03-31 09:00"},
      {"Europe/Berlin", "2024-10-26 09:00", RepeatUnit::kDay, 1, "2024-10-27 09:00"},
      {"Europe/Berlin", "2024-03-01 09:00", RepeatUnit::kMonth, 1, "2024-04-01 09:00"},
      // A local time the jump skips becomes the moment of the jump.
      {"Europe/Berlin", "2024-03-30 02:30", RepeatUnit::kDay, 1, "2024-03-31 03:00"},
      {"America/New_York", "2024-03-09 08:00", RepeatUnit::kDay, 1, "2024-03-10 08:00"},
      {"America/New_York", "2024-11-02 08:00", RepeatUnit::kWeek, 1, "2024-11-09 08:00"},
      {"America/New_York", "2024-10-31 20:00", RepeatUnit::kMonth, 1, "2024-11-30 20:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.start);
    const auto* zone = Zone(c.zone);
    // Start and result go through the same zone. Adding a plain 24 hours to 30 March 09:00 in
    // Berlin would show 10:00 on the 31st, as that day has only 23 hours.
    EXPECT_EQ(Show(zone, AddLocal(zone, Local(zone, c.start), c.unit, c.count)), c.want);
  }
}

TEST(RecurrenceTest, TheSeriesKeepsItsDayOfTheMonthAfterAShortMonth) {
  const auto* zone = Zone("Europe/Berlin");
  models::RepeatRule monthly{1, RepeatUnit::kMonth, RepeatFrom::kDate, {}};
  const Seconds start = Local(zone, "2024-01-31 10:00");
  // The series start holds the intended day, the 31st, which a date already cut to a short month
  // has lost.
  monthly.series_start.instant = start;
  // A "now" before the whole series, so that no occurrence is skipped as overdue.
  const Seconds long_ago = Local(zone, "2000-01-01 00:00");
  Seconds date = start;
  std::vector<std::string> dates;
  for (int i = 0; i < 4; ++i) {
    // Each result is fed back in as the current date. Counting from 29 February alone would give
    // 29 March; the 31st of the series start brings 31 March back.
    date = NextOccurrence(zone, monthly, date, long_ago);
    dates.push_back(Show(zone, date));
  }
  EXPECT_EQ(dates, (std::vector<std::string>{"2024-02-29 10:00", "2024-03-31 10:00",
                                             "2024-04-30 10:00", "2024-05-31 10:00"}));
}

TEST(RecurrenceTest, AnOverdueSeriesMovesPastNow) {
  const auto* zone = Zone("America/New_York");
  models::RepeatRule every_two_days{2, RepeatUnit::kDay, RepeatFrom::kDate, {}};
  const Seconds start = Local(zone, "2020-01-01 07:30");
  every_two_days.series_start.instant = start;
  // The even days belong to the series, so 1530 is one of them, after 765 steps. Its 07:30 is over
  // at noon, and the next is day 1532, 12 March; the 1,529 days before are passed over in one
  // call.
  const Seconds now = Local(zone, "2024-03-10 12:00");
  // 2024-03-10 is day 1530 after 2020-01-01, but already past 07:30.
  EXPECT_EQ(Show(zone, NextOccurrence(zone, every_two_days, start, now)), "2024-03-12 07:30");
}

TEST(RecurrenceTest, FromDoneCountsFromTodayAtTheReminderTime) {
  const auto* zone = Zone("Asia/Tokyo");
  models::RepeatRule weekly{1, RepeatUnit::kWeek, RepeatFrom::kDone, {}};
  const Seconds current = Local(zone, "2024-05-01 08:00");
  // The day comes from now and the time from the current reminder: 20 May plus a week is the 27th,
  // at 08:00 and not 22:15. Counted from the date instead, 1 May would lead to 22 May.
  const Seconds now = Local(zone, "2024-05-20 22:15");
  EXPECT_EQ(Show(zone, NextOccurrence(zone, weekly, current, now)), "2024-05-27 08:00");
}

}  // namespace
}  // namespace cubbyhold::services::reminders
