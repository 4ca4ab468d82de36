/*
 * Moves reminder dates by calendar steps on a zone's wall clock. AddLocal converts an instant to
 * local time, shifts the date, puts the time of day back and converts to an instant again, so
 * 09:00 stays 09:00 across a clock change. NextOccurrence chooses the starting point and the
 * number of steps and leaves the date arithmetic to AddLocal.
 */
#include "internal/services/reminders/recurrence.h"

#include <date/tz.h>

#include <algorithm>

namespace cubbyhold::services::reminders {

namespace {

using date::days;
using date::local_seconds;

local_seconds ToLocal(const date::time_zone* zone, Seconds t) {
  if (zone == nullptr) return local_seconds{t.time_since_epoch()};
  return zone->to_local(t);
}

// choose::earliest settles local times that are ambiguous or skipped; without it to_sys would
// throw for them.
Seconds ToSys(const date::time_zone* zone, local_seconds t) {
  if (zone == nullptr) return Seconds{t.time_since_epoch()};
  return zone->to_sys(t, date::choose::earliest);
}

// The instant a done reminder counts from is always a whole second.
Seconds Floor(models::Timestamp t) { return std::chrono::floor<std::chrono::seconds>(t.instant); }

}  // namespace

Seconds AddLocal(const date::time_zone* zone, Seconds t, models::RepeatUnit unit, int64_t count) {
  const local_seconds local = ToLocal(zone, t);
  const auto day = std::chrono::floor<days>(local);
  const auto time_of_day = local - day;
  using models::RepeatUnit;
  if (unit == RepeatUnit::kDay || unit == RepeatUnit::kWeek) {
    const int64_t n = unit == RepeatUnit::kWeek ? count * 7 : count;
    return ToSys(zone, day + days(n) + time_of_day);
  }
  const date::year_month_day ymd{day};
  const int64_t months = unit == RepeatUnit::kYear ? count * 12 : count;
  // Months are counted from year 0, so carrying into another year is plain division. 2027-01-31
  // plus one month gives 24325, hence year 2027 and month 2, and the day is clamped to 28.
  const int64_t index = static_cast<int64_t>(int(ymd.year())) * 12 +
                        static_cast<int64_t>(unsigned(ymd.month())) - 1 + months;
  // Integer division rounds toward zero, so a negative index is shifted to round down: -1 gives
  // year -1 and month 12.
  const date::year year{static_cast<int>(index >= 0 ? index / 12 : (index - 11) / 12)};
  const date::month month{static_cast<unsigned>(index - int64_t(int(year)) * 12 + 1)};
  const date::day last = date::year_month_day_last{year, date::month_day_last{month}}.day();
  const date::year_month_day moved{year, month, std::min(ymd.day(), last)};
  return ToSys(zone, local_seconds{date::local_days{moved}} + time_of_day);
}

// repeat.every must be at least 1: the series branch divides by it, and its loop advances by it.
Seconds NextOccurrence(const date::time_zone* zone, const models::RepeatRule& repeat,
                       Seconds current, Seconds now) {
  if (repeat.from == models::RepeatFrom::kDone) {
    // The local time of day the reminder had, on the day one step after today.
    const local_seconds local_current = ToLocal(zone, current);
    const auto time_of_day = local_current - std::chrono::floor<days>(local_current);
    const local_seconds local_now = ToLocal(zone, now);
    // A reminder at 09:00 done on 10 March at 15:00 starts from 10 March 09:00; a monthly repeat
    // then lands on 10 April 09:00.
    const Seconds at = ToSys(zone, std::chrono::floor<days>(local_now) + time_of_day);
    return AddLocal(zone, at, repeat.unit, repeat.every);
  }
  const Seconds start = Floor(repeat.series_start);
  const Seconds after = std::max(current, now);
  // Counted from the series' first date each time, so a clamped month end does not stick.
  int64_t k = 1;
  if (repeat.unit == models::RepeatUnit::kDay || repeat.unit == models::RepeatUnit::kWeek) {
    // Skips most of a long-overdue series at once; the loop below settles the last steps.
    const int64_t step_days = repeat.every * (repeat.unit == models::RepeatUnit::kWeek ? 7 : 1);
    const auto behind = std::chrono::floor<days>(after - start).count();
    // One step is held back so the estimate does not overshoot. Every two weeks and 45 days behind
    // gives 45 / 14 - 1 = 2, day 28; the loop goes on through day 42 to day 56.
    k = std::max<int64_t>(1, behind / step_days - 1);
  } else {
    const int64_t step_months = repeat.every * (repeat.unit == models::RepeatUnit::kYear ? 12 : 1);
    // Dividing by the longest month can only underestimate the months passed, so no occurrence is
    // skipped.
    const auto behind = std::chrono::floor<days>(after - start).count() / 31;
    k = std::max<int64_t>(1, behind / step_months - 1);
  }
  // From 31 January 2027 monthly, k = 1 gives 28 February and k = 2 gives 31 March. A date equal
  // to after is passed over.
  Seconds next = AddLocal(zone, start, repeat.unit, k * repeat.every);
  while (next <= after) next = AddLocal(zone, start, repeat.unit, ++k * repeat.every);
  return next;
}

}  // namespace cubbyhold::services::reminders
