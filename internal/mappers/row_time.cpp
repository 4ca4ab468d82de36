#include "internal/mappers/row_time.h"

#include <date/date.h>
#include <date/tz.h>

#include <algorithm>
#include <cstdint>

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
  auto it = std::upper_bound(spans_.begin(), spans_.end(), instant,
                             [](auto t, const Span& s) { return t < s.begin; });
  if (it != spans_.begin() && instant < std::prev(it)->end) return std::prev(it)->offset;
  const date::sys_info info = zone_->get_info(instant);
  spans_.insert(it, Span{info.begin, info.end, info.offset});
  return info.offset;
}

bool RowTimes::Write(base::JsonText& j, std::string_view text) { return Put(j, text, false); }

bool RowTimes::WriteRFC3339(base::JsonText& j, std::string_view text) { return Put(j, text, true); }

bool RowTimes::Put(base::JsonText& j, std::string_view text, bool rfc3339) {
  // Left in the database's own offset, the wall clock is the text's own up to the seconds.
  if (!rfc3339 && !convert_ && IsPlainTime(text)) {
    j.String(text.substr(0, 19));
    return true;
  }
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
  const date::hh_mm_ss<seconds> hms{wall - day};
  char buffer[25];
  char* p = PutTwo(buffer, static_cast<unsigned>(year / 100));
  p = PutTwo(p, static_cast<unsigned>(year % 100));
  *p++ = '-';
  p = PutTwo(p, static_cast<unsigned>(ymd.month()));
  *p++ = '-';
  p = PutTwo(p, static_cast<unsigned>(ymd.day()));
  *p++ = rfc3339 ? 'T' : ' ';
  p = PutTwo(p, static_cast<unsigned>(hms.hours().count()));
  *p++ = ':';
  p = PutTwo(p, static_cast<unsigned>(hms.minutes().count()));
  *p++ = ':';
  p = PutTwo(p, static_cast<unsigned>(hms.seconds().count()));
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
  return true;
}

}  // namespace cubbyhold::mappers
