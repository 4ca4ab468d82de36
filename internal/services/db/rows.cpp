/*
 * Turns libpq results into C++ values, and timestamps back into parameter text. A Rows holds one
 * result; its typed readers test for NULL, read the cell through Text, and report failures through
 * ScanError with the column's position and name. Time hands its cell to ParseTimestamp, which
 * yields an instant plus the offset it was written with, and FormatTimestampParam goes the other
 * way. The connection string is built here too, with the values from Settings quoted.
 */
#include <date/tz.h>
#include <libpq-fe.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>

#include "internal/services/db/db.h"

namespace cubbyhold::services::db {

using base::MakeError;

namespace {

// Wraps a value for a libpq connection string, where the quotes let it be empty or hold blanks. A
// backslash goes before each quote and backslash, so it's becomes 'it\'s' and the value does not
// end early.
std::string Quoted(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

bool Digits(std::string_view text, size_t pos, size_t count) {
  if (pos + count > text.size()) return false;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The caller must already know the range holds only digits, since other characters would be folded
// in as numbers. Callers pass at most seven digits, which fit an int.
int Number(std::string_view text, size_t pos, size_t count) {
  int v = 0;
  for (size_t i = pos; i < pos + count; ++i) v = v * 10 + (text[i] - '0');
  return v;
}

}  // namespace

std::string ConnectionString(const Settings& s) {
  return "user=" + Quoted(s.user) + " password=" + Quoted(s.password) +
         " dbname=" + Quoted(s.name) + " host=" + Quoted(s.host) + " port=" + Quoted(s.port) +
         " sslmode=disable";
}

Rows::Rows() = default;

// Takes over the result, which PQclear releases; the views from Text and CommandStatus point into
// it and must not outlive it.
Rows::Rows(pg_result* result) : result_(result, PQclear) {}

int Rows::Size() const { return result_ ? PQntuples(result_.get()) : 0; }

int Rows::Columns() const { return result_ ? PQnfields(result_.get()) : 0; }

std::string_view Rows::CommandStatus() const {
  return result_ ? std::string_view(PQcmdStatus(result_.get())) : std::string_view();
}

bool Rows::IsNull(int row, int col) const { return PQgetisnull(result_.get(), row, col) != 0; }

std::string_view Rows::Text(int row, int col) const {
  // libpq gives NULL as an empty text of its own, so there is no need to ask.
  return std::string_view(PQgetvalue(result_.get(), row, col),
                          static_cast<size_t>(PQgetlength(result_.get(), row, col)));
}

namespace {

// The reading error names the column by position and name, so a failing read says which one.
Error ScanError(const pg_result* r, int col, const std::string& what) {
  const char* name = PQfname(r, col);
  return MakeError("sql: Scan error on column index " + std::to_string(col) + ", name \"" +
                   (name != nullptr ? name : "") + "\": " + what);
}

}  // namespace

Result<std::string> Rows::String(int row, int col) const {
  if (IsNull(row, col)) {
    return ScanError(result_.get(), col, "converting NULL to string is unsupported");
  }
  return std::string(Text(row, col));
}

Result<int64_t> Rows::Int64(int row, int col) const {
  if (IsNull(row, col)) {
    return ScanError(result_.get(), col, "converting NULL to int64 is unsupported");
  }
  std::string_view text = Text(row, col);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars takes a leading minus but neither blanks nor a plus. Text left over, as in "12x",
  // and a number too big for 64 bits end in the same error.
  if (ec != std::errc() || end != text.data() + text.size()) {
    return ScanError(result_.get(), col,
                     "converting \"" + std::string(text) + "\" to int64: invalid syntax");
  }
  return v;
}

Result<std::optional<int64_t>> Rows::OptionalInt64(int row, int col) const {
  // NULL is a successful read of an empty optional here, so it must be caught before Int64, which
  // refuses it.
  if (IsNull(row, col)) return std::optional<int64_t>();
  auto v = Int64(row, col);
  if (!v) return v.error();
  return std::optional<int64_t>(*v);
}

Result<models::Timestamp> Rows::Time(int row, int col) const {
  if (IsNull(row, col)) {
    return ScanError(result_.get(), col, "converting NULL to time.Time is unsupported");
  }
  auto t = ParseTimestamp(Text(row, col));
  if (!t) return ScanError(result_.get(), col, t.error().message);
  return t;
}

Result<models::Timestamp> ParseTimestamp(std::string_view text) {
  auto bad = [&] { return MakeError("cannot parse timestamp \"" + std::string(text) + "\""); };
  using namespace std::chrono;

  // The year has at least four digits; later years simply have more.
  size_t pos = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  if (pos < 4 || pos > 7) return bad();
  int y = Number(text, 0, pos);
  // Counted from the end of the year, -MM-DD HH:MM:SS takes 15 characters; testing the length
  // first keeps the direct indexing inside the text.
  if (!(pos + 15 <= text.size() && text[pos] == '-' && Digits(text, pos + 1, 2) &&
        text[pos + 3] == '-' && Digits(text, pos + 4, 2) && text[pos + 6] == ' ' &&
        Digits(text, pos + 7, 2) && text[pos + 9] == ':' && Digits(text, pos + 10, 2) &&
        text[pos + 12] == ':' && Digits(text, pos + 13, 2))) {
    return bad();
  }
  year_month_day date{year(y), month(static_cast<unsigned>(Number(text, pos + 1, 2))),
                      day(static_cast<unsigned>(Number(text, pos + 4, 2)))};
  int h = Number(text, pos + 7, 2), mi = Number(text, pos + 10, 2), s = Number(text, pos + 13, 2);
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return bad();
  pos += 15;

  int64_t micros = 0;
  if (pos < text.size() && text[pos] == '.') {
    size_t start = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    size_t n = pos - start;
    if (n == 0 || n > 6) return bad();
    micros = Number(text, start, n);
    // Scales a short fraction up to microseconds: .5 is read as 5 and multiplied by ten five
    // times, giving 500000.
    for (size_t i = n; i < 6; ++i) micros *= 10;
  }

  // The offset: +HH, +HH:MM or +HH:MM:SS.
  if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return bad();
  int sign = text[pos] == '-' ? -1 : 1;
  ++pos;
  int parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos == text.size()) break;
      if (text[pos] != ':') return bad();
      ++pos;
    }
    if (!Digits(text, pos, 2)) return bad();
    parts[i] = Number(text, pos, 2);
    pos += 2;
  }
  if (pos != text.size() || parts[1] > 59 || parts[2] > 59) return bad();
  // The sign covers the whole offset: -03:30 gives -(10800 + 1800) = -12600 seconds.
  seconds offset{sign * (parts[0] * 3600 + parts[1] * 60 + parts[2])};

  models::Timestamp t;
  // The written clock is local, so the offset is taken away to reach UTC: 06:07:08+05:30 is the
  // instant 00:37:08.
  auto local = sys_days(date) + hours(h) + minutes(mi) + seconds(s) + microseconds(micros);
  t.instant = local - offset;
  t.offset = offset;
  return t;
}

std::string FormatTimestampParam(const models::Timestamp& t) {
  using namespace std::chrono;
  seconds offset = t.offset;
  // A zone overrides the stored offset, because its offset depends on the instant, as with summer
  // time.
  if (t.zone != nullptr) {
    offset = t.zone->get_info(date::sys_seconds(floor<seconds>(t.instant))).offset;
  }
  auto local = t.instant + offset;
  // floor rounds towards the past even before 1970, so the time of day left over is not negative.
  auto day = floor<days>(local);
  year_month_day date{day};
  hh_mm_ss clock{local - day};
  char buf[64];
  int64_t off = offset.count();
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%06d%c%02d:%02d",
                        static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                        static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                        static_cast<int>(clock.minutes().count()),
                        static_cast<int>(clock.seconds().count()),
                        static_cast<int>(clock.subseconds().count()), sign,
                        static_cast<int>(off / 3600), static_cast<int>(off / 60 % 60));
  std::string out(buf, static_cast<size_t>(n));
  // Offsets of local mean time have seconds; the server reads them too.
  if (off % 60 != 0) {
    // out holds its own copy by now, so buf can be used again. An offset of 1172 seconds ends as
    // +00:19:32.
    std::snprintf(buf, sizeof buf, ":%02d", static_cast<int>(off % 60));
    out += buf;
  }
  return out;
}

}  // namespace cubbyhold::services::db
