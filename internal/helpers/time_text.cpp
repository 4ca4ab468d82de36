/*
 * Turns timestamps into text and RFC 3339 text back into timestamps. FormatTime works out the wall
 * clock, and FormatRFC3339 reuses its text, changing the separator and adding the offset.
 * ParseRFC3339 consumes its input from the front, element by element, and stops at the first one
 * that does not fit. Its result carries the written offset and names no zone.
 */
#include "internal/helpers/time_text.h"

#include <date/date.h>
#include <date/tz.h>

#include <cstdint>

namespace cubbyhold::helpers {

namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::minutes;
using std::chrono::seconds;

constexpr std::string_view kLayout = "2006-01-02T15:04:05Z07:00";

// Digits are collected lowest first and copied out in reverse; the do loop gives zero its one
// digit. The width is a minimum that leaves out the sign: 7 at width 2 gives "07", -5 at width 4
// gives "-0005".
void AppendPadded(std::string& out, int64_t v, int width) {
  if (v < 0) {
    out += '-';
    v = -v;
  }
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += digits[--n];
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  out += s;
  out += '"';
  return out;
}

// A failure names the rest of the input that could not be read and the element expected there,
// as it stands in the layout ("2006" for the year, "01" for the month, ...).
base::Error CannotParse(std::string_view text, std::string_view rest, std::string_view element) {
  return base::MakeError("parsing time " + Quote(text) + " as " + Quote(kLayout) +
                         ": cannot parse " + Quote(rest) + " as " + Quote(element));
}

base::Error OutOfRange(std::string_view text, std::string_view what) {
  return base::MakeError("parsing time " + Quote(text) + ": " + std::string(what) +
                         " out of range");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Takes exactly width digits from the front of rest.
bool TakeNumber(std::string_view& rest, size_t width, int* out) {
  // rest and out change only after every digit has passed, so on failure rest still starts at the
  // element the error has to quote.
  if (rest.size() < width) return false;
  int v = 0;
  for (size_t i = 0; i < width; ++i) {
    if (!IsDigit(rest[i])) return false;
    v = v * 10 + (rest[i] - '0');
  }
  *out = v;
  rest.remove_prefix(width);
  return true;
}

bool TakeChar(std::string_view& rest, char c) {
  if (rest.empty() || rest.front() != c) return false;
  rest.remove_prefix(1);
  return true;
}

}  // namespace

std::string UtcDate(std::chrono::system_clock::time_point t) {
  // Flooring keeps moments before 1970 on their own day: 23:00 on 1969-12-31 would become
  // 1970-01-01 if it were cut toward zero.
  return date::format("%F", date::floor<date::days>(t));
}

std::string FormatRFC3339(const models::Timestamp& t) {
  std::string out = FormatTime(t);
  // For years 0 to 9999 the date takes ten characters, so index 10 is the space before the hour.
  out[10] = 'T';
  // A zone's offset depends on the instant, as with daylight saving time, so it is asked for this
  // one.
  const seconds offset = t.zone != nullptr
                             ? t.zone->get_info(std::chrono::floor<seconds>(t.instant)).offset
                             : t.offset;
  // Only a time without a zone gets "Z"; a named zone that happens to be at offset zero gets
  // "+00:00".
  if (t.zone == nullptr && offset == seconds{0}) return out + 'Z';
  // The sign is split off first so that division and remainder see a positive count: -03:30
  // becomes 210 minutes, then "03" and "30".
  const int64_t total =
      std::chrono::duration_cast<minutes>(offset < seconds{0} ? -offset : offset).count();
  out += offset < seconds{0} ? '-' : '+';
  AppendPadded(out, total / 60, 2);
  out += ':';
  AppendPadded(out, total % 60, 2);
  return out;
}

std::string FormatTime(const models::Timestamp& t) {
  // Flooring before the zone shift keeps whole-second offsets exact and rounds toward the past.
  auto instant = std::chrono::floor<seconds>(t.instant);
  date::local_seconds wall = t.zone != nullptr
                                 ? t.zone->to_local(instant)
                                 : date::local_seconds{instant.time_since_epoch() + t.offset};
  // The date is taken after the shift, so it moves with the clock: 23:30 UTC at +02:00 is 01:30 on
  // the next day.
  auto day = date::floor<date::days>(wall);
  date::year_month_day ymd{day};
  date::hh_mm_ss<seconds> hms{wall - day};

  std::string out;
  out.reserve(19);
  AppendPadded(out, static_cast<int>(ymd.year()), 4);
  out += '-';
  AppendPadded(out, static_cast<unsigned>(ymd.month()), 2);
  out += '-';
  AppendPadded(out, static_cast<unsigned>(ymd.day()), 2);
  out += ' ';
  AppendPadded(out, hms.hours().count(), 2);
  out += ':';
  AppendPadded(out, hms.minutes().count(), 2);
  out += ':';
  AppendPadded(out, hms.seconds().count(), 2);
  return out;
}

base::Result<models::Timestamp> ParseRFC3339(std::string_view text) {
  std::string_view rest = text;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;

  if (!TakeNumber(rest, 4, &year)) return CannotParse(text, rest, "2006");
  if (!TakeChar(rest, '-')) return CannotParse(text, rest, "-");
  if (!TakeNumber(rest, 2, &month)) return CannotParse(text, rest, "01");
  if (month < 1 || month > 12) return OutOfRange(text, "month");
  if (!TakeChar(rest, '-')) return CannotParse(text, rest, "-");
  // The day's range is checked only at the end, since it depends on the month and year.
  if (!TakeNumber(rest, 2, &day)) return CannotParse(text, rest, "02");
  if (!TakeChar(rest, 'T')) return CannotParse(text, rest, "T");
  if (!TakeNumber(rest, 2, &hour)) return CannotParse(text, rest, "15");
  if (hour > 23) return OutOfRange(text, "hour");
  if (!TakeChar(rest, ':')) return CannotParse(text, rest, ":");
  if (!TakeNumber(rest, 2, &minute)) return CannotParse(text, rest, "04");
  if (minute > 59) return OutOfRange(text, "minute");
  if (!TakeChar(rest, ':')) return CannotParse(text, rest, ":");
  if (!TakeNumber(rest, 2, &second)) return CannotParse(text, rest, "05");
  // A leap second written as 60 is refused.
  if (second > 59) return OutOfRange(text, "second");

  // Digits beyond the microsecond are dropped: the database keeps no more.
  int64_t micros = 0;
  // A "." without a digit after it is not consumed, so it fails below as a bad zone.
  if (rest.size() >= 2 && rest[0] == '.' && IsDigit(rest[1])) {
    size_t n = 1;
    // ".25" adds 200000 and 50000 microseconds. After six digits the scale reaches 0, so further
    // digits are consumed but add nothing.
    int64_t scale = 100000;
    for (; n < rest.size() && IsDigit(rest[n]); ++n) {
      micros += (rest[n] - '0') * scale;
      scale /= 10;
    }
    rest.remove_prefix(n);
  }

  seconds offset{0};
  if (!TakeChar(rest, 'Z')) {
    // Keeps the whole zone text for the error, as rest shrinks while its pieces are taken.
    std::string_view zone = rest;
    int oh = 0, om = 0;
    bool negative = !rest.empty() && rest.front() == '-';
    if (!(TakeChar(rest, '+') || TakeChar(rest, '-')) || !TakeNumber(rest, 2, &oh) ||
        !TakeChar(rest, ':') || !TakeNumber(rest, 2, &om)) {
      return CannotParse(text, zone, "Z07:00");
    }
    if (oh > 23) return OutOfRange(text, "time zone offset hour");
    if (om > 59) return OutOfRange(text, "time zone offset minute");
    offset = hours{oh} + minutes{om};
    if (negative) offset = -offset;
  }
  if (!rest.empty()) {
    return base::MakeError("parsing time " + Quote(text) + ": extra text: " + Quote(rest));
  }

  date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                           date::day{static_cast<unsigned>(day)}};
  // Knows month lengths and leap years: 2024-02-29 passes, 2023-02-29 does not.
  if (!ymd.ok()) return OutOfRange(text, "day");

  auto wall = date::sys_days{ymd}.time_since_epoch() + hours{hour} + minutes{minute} +
              seconds{second} + microseconds{micros};
  models::Timestamp t;
  // The wall clock is ahead of UTC by the offset, so 10:00 at +02:00 is stored as 08:00 UTC.
  t.instant = std::chrono::sys_time<microseconds>{wall - offset};
  t.offset = offset;
  return t;
}

}  // namespace cubbyhold::helpers
