// The things CSV export against the real server and database.

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/suite.h"
#include "tests/support/token.h"

namespace cubbyhold {
namespace {

namespace t = cubbyhold::testing;

// RFC 4180 read back independently of the writer: quoted cells with doubled quotes, records
// ending in CRLF.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  // Starts with one open record, to which cells are added. A CRLF outside quotes closes it and
  // opens the next, so a complete text leaves an empty record at the end, which is checked and
  // dropped below.
  std::vector<std::vector<std::string>> records(1);
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Must be tested before the closing quote: inside quotes "" stands for one quote and takes
      // two characters, so b""c gives b"c.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      records.back().push_back(std::move(cell));
      // A moved-from string has an unspecified value, so it is cleared before the next cell.
      cell.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      records.back().push_back(std::move(cell));
      cell.clear();
      records.emplace_back();
      ++i;
    } else {
      cell += c;
    }
  }
  EXPECT_TRUE(records.back().empty() && cell.empty()) << "the last record lacks its CRLF";
  records.pop_back();
  return records;
}

class ExportTest : public t::ServerSuite<ExportTest> {
 public:
  // Both tests only read what Seed puts in, so the tables need not be emptied between them.
  static constexpr bool kEmptyBeforeEach = false;
  static void Seed() {
    const std::string house = MakePlace("House");
    const std::string kitchen = MakePlace("Kitchen", house);
    const std::string drawer = MakePlace("Drawer", kitchen);
    spoon_ = Thing("Spoon", "silver, \"good\"", drawer);
    // The title begins with = and the description with -, to meet the guard against formulas; the
    // line break and the quotes test the quoting.
    formula_ = Thing("=HYPERLINK(\"x\")", "-2 dents\nand a crack", house);
    const std::string b = MakeTag("blue", "");
    // In UTF-8 this title begins with byte C3, above the 62 of "blue", so bytewise it comes
    // second, where alphabetical order would put it first.
    const std::string a = MakeTag("Äpfel", "");
    for (const auto& tag : {b, a}) Attach(spoon_, tag);
    // 15:00 UTC is midnight of the next day in Tokyo, so the date must change along with the hour:
    // 2025-02-01T00:00:00+09:00.
    db_->Sql(
        "INSERT INTO thing_notification (thing_id, notification_date) VALUES "
        "($1, '2025-01-31 15:00:00+00')",
        {spoon_});
    db_->Sql(
        "INSERT INTO thing_image (thing_id, image) VALUES ($1, '/files/a.jpg'), "
        "($1, '/files/b.png')",
        {spoon_});
  }

 protected:
  static std::string Thing(const std::string& title, const std::string& description,
                           const std::string& place) {
    // Fixed times make the exported text predictable. The half second in created_at has to be
    // absent from the export.
    return One(
        "WITH t AS (INSERT INTO thing (title, description, created_at, updated_at) VALUES "
        "($1, $2, '2024-03-01 10:00:00.5+00', '2024-07-01 23:30:00+00') RETURNING id), "
        "l AS (INSERT INTO place_thing (thing_id, place_id) SELECT id, $3 FROM t) "
        "SELECT id FROM t",
        {title, description, place});
  }

  static t::Response Get(t::HeaderList extra = {}) {
    // A new client for each call; the token is added here, so callers pass just the headers they
    // vary.
    t::HttpClient http(server_->port());
    extra.push_back(t::Bearer(t::TokenFor("exporter")));
    return http.Get("/api/v1/export/things.csv", extra);
  }

  static std::string spoon_;
  static std::string formula_;
};

std::string ExportTest::spoon_;
std::string ExportTest::formula_;

TEST_F(ExportTest, OneRowPerThingInTheRequestedZone) {
  auto r = Get({{"Timezone", "Asia/Tokyo"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "text/csv; charset=utf-8");
  // Ten characters of YYYY-MM-DD and the closing NUL. The date in the file name is the UTC one,
  // although the request names Tokyo.
  char day[11];
  const std::time_t now = std::time(nullptr);
  std::strftime(day, sizeof day, "%F", std::gmtime(&now));
  EXPECT_EQ(r.Header("Content-Disposition"),
            std::string("attachment; filename=\"cubbyhold-things-") + day + ".csv\"");

  const auto rows = ParseCsv(r.body);
  // The header and the two things, in the order they were made.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{
                         "id", "title", "description", "place", "tags", "reminder", "photographs",
                         "created_at", "updated_at", "reminder_note", "quantity", "minimum"}));
  // Tags by title, bytewise.
  EXPECT_EQ(rows[1], (std::vector<std::string>{
                         spoon_, "Spoon", "silver, \"good\"", "House / Kitchen / Drawer",
                         "blue, Äpfel", "2025-02-01T00:00:00+09:00", "/files/a.jpg /files/b.png",
                         "2024-03-01T19:00:00+09:00", "2024-07-02T08:30:00+09:00", "", "", ""}));
  // Cells a spreadsheet would run as formulas are prefixed with "'".
  EXPECT_EQ(rows[2],
            (std::vector<std::string>{formula_, "'=HYPERLINK(\"x\")", "'-2 dents\nand a crack",
                                      "House", "", "", "", "2024-03-01T19:00:00+09:00",
                                      "2024-07-02T08:30:00+09:00", "", "", ""}));
}

TEST_F(ExportTest, TimesInUtcWithoutAZoneAndNeedsAToken) {
  auto r = Get();
  ASSERT_EQ(r.status, 200) << r.body;
  const auto rows = ParseCsv(r.body);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][5], "2025-01-31T15:00:00Z");
  EXPECT_EQ(rows[1][7], "2024-03-01T10:00:00Z");
  // New York is on summer time in July, four hours behind UTC, so 23:30 becomes 19:30 on the same
  // day.
  auto zoned = ParseCsv(Get({{"Timezone", "America/New_York"}}).body);
  EXPECT_EQ(zoned[1][8], "2024-07-01T19:30:00-04:00");

  // A bare client, because Get would add the token.
  t::HttpClient http(server_->port());
  EXPECT_EQ(http.Get("/api/v1/export/things.csv").status, 403);
}

}  // namespace
}  // namespace cubbyhold
