#include "internal/mappers/row_time.h"

#include <date/date.h>
#include <date/tz.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "internal/helpers/location.h"
#include "internal/helpers/time_text.h"
#include "internal/services/db/db.h"

namespace cubbyhold::mappers {

namespace {

using std::chrono::seconds;

char* PutTwo(char* p, unsigned v) {
  *p++ = static_cast<char>('0' + v / 10);
  *p++ = static_cast<char>('0' + v % 10);
  return p;
}

// "YYYY-MM-DD hh:mm:ss" with a four-digit year, then a fraction or the offset.
bool IsPlainTime(std::string_view text) {
  if (text.size() < 22) return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return text[4] == '-' && text[7] == '-' && text[10] == ' ' && text[13] == ':' &&
         text[16] == ':' && (text[19] == '.' || text[19] == '+' || text[19] == '-');
}

int Digits(std::string_view text, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
  return v;
}

// The offset after the seconds of a plain time (an optional fraction, then +HH, +HH:MM or
// +HH:MM:SS), as ParseTimestamp reads it; nullopt for anything else.
std::optional<seconds> TextOffset(std::string_view text) {
  std::size_t pos = 19;
  if (text[pos] == '.') {
    const std::size_t start = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == start || pos - start > 6) return std::nullopt;
  }
  if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return std::nullopt;
  const int sign = text[pos] == '-' ? -1 : 1;
  ++pos;
  int parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos == text.size()) break;
      if (text[pos++] != ':') return std::nullopt;
    }
    if (pos + 2 > text.size() || text[pos] < '0' || text[pos] > '9' || text[pos + 1] < '0' ||
        text[pos + 1] > '9') {
      return std::nullopt;
    }
    parts[i] = Digits(text, pos, 2);
    pos += 2;
  }
  if (pos != text.size() || parts[1] > 59 || parts[2] > 59) return std::nullopt;
  const int total = parts[0] * 3600 + parts[1] * 60 + parts[2];
  return seconds{sign * total};
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (Howard Hinnant's algorithms,
// which date.h uses too), without the library's checked types.
int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return int64_t{era} * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(yoe + era * 400) + (m <= 2);
}

bool ValidDate(int y, unsigned m, unsigned d) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

RowTimes::RowTimes(const models::RequestLocals& c) {
  if (!c.timezone) return;
  // A name the zone database does not know leaves the times as read.
  if (auto zone = helpers::FindZone(*c.timezone)) {
    convert_ = true;
    zone_ = *zone;
  }
}

seconds RowTimes::OffsetAt(std::chrono::sys_seconds instant) {
  // The rows of a list are mostly of one span: the last one met is asked first.
  if (last_ < spans_.size() && spans_[last_].begin <= instant && instant < spans_[last_].end) {
    return spans_[last_].offset;
  }
  auto it = std::upper_bound(spans_.begin(), spans_.end(), instant,
                             [](auto t, const Span& s) { return t < s.begin; });
  if (it != spans_.begin() && instant < std::prev(it)->end) {
    last_ = static_cast<std::size_t>(std::prev(it) - spans_.begin());
    return std::prev(it)->offset;
  }
  const date::sys_info info = zone_->get_info(instant);
  last_ = static_cast<std::size_t>(spans_.insert(it, Span{info.begin, info.end, info.offset}) -
                                   spans_.begin());
  return info.offset;
}

bool RowTimes::Write(base::JsonText& j, std::string_view text) { return Put(j, text, false); }

bool RowTimes::WriteRFC3339(base::JsonText& j, std::string_view text) { return Put(j, text, true); }

bool RowTimes::Put(base::JsonText& j, std::string_view text, bool rfc3339) {
  if (IsPlainTime(text)) {
    // Left in the database's own offset, the wall clock is the text's own up to the seconds.
    if (!rfc3339 && !convert_) {
      j.String(text.substr(0, 19));
      return true;
    }
    if (PutPlain(j, text, rfc3339)) return true;
  }
  return PutParsed(j, text, rfc3339);
}

bool RowTimes::PutPlain(base::JsonText& j, std::string_view text, bool rfc3339) {
  const int year = Digits(text, 0, 4);
  const auto month = static_cast<unsigned>(Digits(text, 5, 2));
  const auto day = static_cast<unsigned>(Digits(text, 8, 2));
  const int h = Digits(text, 11, 2), mi = Digits(text, 14, 2), s = Digits(text, 17, 2);
  const auto own = TextOffset(text);
  if (!own || !ValidDate(year, month, day) || h > 23 || mi > 59 || s > 59) return false;
  // The fraction is dropped: it only ever moves the instant forward within its second.
  const int64_t days = DaysFromCivil(year, month, day);
  const int64_t since_midnight = int64_t{h} * 3600 + mi * 60 + s;
  const std::chrono::sys_seconds instant{seconds{days * 86400 + since_midnight - own->count()}};
  seconds offset = *own;
  if (convert_) offset = zone_ != nullptr ? OffsetAt(instant) : seconds{0};
  // The wall clock moves by the difference of the offsets, which may change its day.
  int64_t wall = since_midnight + (offset - *own).count();
  int64_t wall_days = days;
  while (wall < 0) {
    wall += 86400;
    --wall_days;
  }
  while (wall >= 86400) {
    wall -= 86400;
    ++wall_days;
  }
  char buffer[25];
  if (wall_days == days) {
    std::memcpy(buffer, text.data(), 10);
  } else {
    int y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(wall_days, y, m, d);
    if (y < 0 || y > 9999) return false;
    char* p = PutTwo(buffer, static_cast<unsigned>(y / 100));
    p = PutTwo(p, static_cast<unsigned>(y % 100));
    *p++ = '-';
    p = PutTwo(p, m);
    *p++ = '-';
    PutTwo(p, d);
  }
  Finish(j, buffer, wall, offset, rfc3339);
  return true;
}

bool RowTimes::PutParsed(base::JsonText& j, std::string_view text, bool rfc3339) {
  auto t = services::db::ParseTimestamp(text);
  if (!t) return false;
  const auto instant = std::chrono::floor<seconds>(t->instant);
  seconds offset = t->offset;
  if (convert_) offset = zone_ != nullptr ? OffsetAt(instant) : seconds{0};
  const date::local_seconds wall{instant.time_since_epoch() + offset};
  const auto day = date::floor<date::days>(wall);
  const date::year_month_day ymd{day};
  const int year = static_cast<int>(ymd.year());
  if (year < 0 || year > 9999) {
    // Years beyond four digits are rare enough to take the general path.
    models::Timestamp shown = *t;
    if (convert_) {
      shown.zone = zone_;
      shown.offset = seconds{0};
    }
    j.String(rfc3339 ? helpers::FormatRFC3339(shown) : helpers::FormatTime(shown));
    return true;
  }
  char buffer[25];
  char* p = PutTwo(buffer, static_cast<unsigned>(year / 100));
  p = PutTwo(p, static_cast<unsigned>(year % 100));
  *p++ = '-';
  p = PutTwo(p, static_cast<unsigned>(ymd.month()));
  *p++ = '-';
  PutTwo(p, static_cast<unsigned>(ymd.day()));
  Finish(j, buffer, (wall - day).count(), offset, rfc3339);
  return true;
}

void RowTimes::Finish(base::JsonText& j, char* buffer, int64_t since_midnight, seconds offset,
                      bool rfc3339) const {
  char* p = buffer + 10;
  *p++ = rfc3339 ? 'T' : ' ';
  p = PutTwo(p, static_cast<unsigned>(since_midnight / 3600));
  *p++ = ':';
  p = PutTwo(p, static_cast<unsigned>(since_midnight / 60 % 60));
  *p++ = ':';
  p = PutTwo(p, static_cast<unsigned>(since_midnight % 60));
  if (rfc3339) {
    // A time shown in UTC or read at offset zero is "Z"; a zone's, even at zero, its offset.
    if (zone_ == nullptr && offset == seconds{0}) {
      *p++ = 'Z';
    } else {
      const auto minutes =
          std::chrono::duration_cast<std::chrono::minutes>(offset < seconds{0} ? -offset : offset)
              .count();
      *p++ = offset < seconds{0} ? '-' : '+';
      p = PutTwo(p, static_cast<unsigned>(minutes / 60));
      *p++ = ':';
      p = PutTwo(p, static_cast<unsigned>(minutes % 60));
    }
  }
  j.String(std::string_view(buffer, static_cast<std::size_t>(p - buffer)));
}

}  // namespace cubbyhold::mappers
