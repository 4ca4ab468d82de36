// The calendar feed: made, replaced and revoked through the API, served outside /api without a
// bearer token, read back by a second iCalendar parser (python3-icalendar), with its filters.

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/process.h"
#include "tests/support/server.h"
#include "tests/support/token.h"

namespace cubbyhold {
namespace {

namespace json = boost::json;
using namespace cubbyhold::testing;

// Serves a calendar feed from a real server process over a scratch database and checks what an
// independent parser makes of it. The fixture fills the database before each test with nested
// places, a tag and three dated things, and keeps their ids for building queries and expected
// values. A test then starts a server, asks for a feed address with a bearer token, fetches that
// path without one and passes the text to the parser through a temporary file. The tests find
// events by position, so they rely on the dates set here running in ascending order.
class ReminderCalendarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = CreateScratchDatabase();
    db_->Sql("INSERT INTO \"user\" (username, password) VALUES ('anna', 'x')");
    // Returns the new row's id as text; value() throws if the column is null, which stops the
    // setup at once.
    auto id = [&](const std::string& sql) { return db_->Sql(sql).at(0).at(0).value(); };
    // House holds Kitchen, which holds Shelf, while Garage stands alone. A filter on House
    // therefore has to descend two levels to reach the thing on the shelf.
    house_ = id("INSERT INTO place (title) VALUES ('House') RETURNING id");
    kitchen_ =
        id("INSERT INTO place (title, parent_id) VALUES ('Kitchen', " + house_ + ") RETURNING id");
    shelf_ =
        id("INSERT INTO place (title, parent_id) VALUES ('Shelf', " + kitchen_ + ") RETURNING id");
    garage_ = id("INSERT INTO place (title) VALUES ('Garage') RETURNING id");
    spice_ = id("INSERT INTO tag (title, style) VALUES ('Spice', 'green') RETURNING id");
    bay_ = Thing("Bay leaves", shelf_, "2027-01-10T08:00:00Z");
    // The semicolon and comma must be escaped in iCalendar text, and the length forces folding: 67
    // characters plus "SUMMARY:" make 75, and the two backslashes bring the line to 77, over the
    // 75-octet limit.
    oil_ = Thing("Oil; 5W-30, \"long\" name that runs past the width of one folded line", garage_,
                 "2027-02-01T07:30:00Z");
    // Has no place, tag or repeat, so it covers the empty description and the empty rule.
    loose_ = Thing("Loose", "", "2027-03-01T12:00:00Z");
    db_->Sql("INSERT INTO thing_tag (thing_id, tag_id) VALUES (" + bay_ + ", " + spice_ + ")");
    db_->Sql(
        "INSERT INTO reminder_detail (thing_id, note, repeat_every, repeat_unit, repeat_from, "
        "series_start, zone) VALUES (" +
        bay_ + ", 'for the stew', 1, 'month', 'date', '2027-01-10T08:00:00Z', 'Europe/Berlin')");
    // Carries no note, so its description is expected to be the place path alone. The interval of
    // 2 must appear in the rule, unlike the 1 above.
    db_->Sql(
        "INSERT INTO reminder_detail (thing_id, repeat_every, repeat_unit, repeat_from, "
        "series_start) VALUES (" +
        oil_ + ", 2, 'week', 'done', '2027-02-01T07:30:00Z')");
  }

  // Inserts a thing with its reminder date and returns its id. An empty place means no link row is
  // written, rather than a link to nothing.
  std::string Thing(const std::string& title, const std::string& place, const std::string& date) {
    const std::string id =
        db_->Sql("INSERT INTO thing (title) VALUES ($1) RETURNING id", {title}).at(0).at(0).value();
    if (!place.empty()) {
      db_->Sql("INSERT INTO place_thing (thing_id, place_id) VALUES (" + id + ", " + place + ")");
    }
    db_->Sql("INSERT INTO thing_notification (thing_id, notification_date) VALUES (" + id + ", $1)",
             {date});
    return id;
  }

  // The feed's events as the second parser reads them.
  json::array Events(const std::string& text) {
    // The process id keeps test processes running side by side from overwriting each other's file.
    // Within one process the name is reused, so calls must not overlap.
    const auto file = std::filesystem::temp_directory_path() /
                      ("cubbyhold-feed-" + std::to_string(::getpid()) + ".ics");
    // The unnamed stream is closed at the end of this statement, so the text is fully written
    // before the parser starts. Binary mode leaves the feed's CRLF line ends untouched.
    std::ofstream(file, std::ios::binary) << text;
    std::string out;
    const int status = RunCommand(
        {"/usr/bin/python3", CUBBYHOLD_SOURCE_DIR "/tests/calendar/read_feed.py", file.string()},
        &out);
    std::filesystem::remove(file);
    EXPECT_EQ(status, 0) << out;
    return Json(out).as_array();
  }

  // Keeps the feed's order, so comparing the result with a list checks order as well as content.
  std::vector<std::string> Summaries(const json::array& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.emplace_back(e.at("summary").as_string());
    return out;
  }

  // A server started in a test body is a local there and is destroyed before this member, so the
  // database outlives it.
  std::unique_ptr<ScratchDatabase> db_;
  // Kept as text because they are joined straight into SQL, query strings and UIDs.
  std::string house_, kitchen_, shelf_, garage_, spice_, bay_, oil_, loose_;
};

TEST_F(ReminderCalendarTest, TheFeedIsReadByAnotherParserWithItsFiltersAndRevocation) {
  ServerConfig config = DefaultConfig(db_->settings());
  // Has a path of its own, which shows that the feed's path is appended to it and does not replace
  // it.
  config.settings["PUBLIC_URL"] = "https://home.example.org/inventory";
  ServerProcess server(config);
  HttpClient client(server.port());
  const std::string token = TokenFor("anna");

  auto made = client.Json("POST", "/api/v1/reminders/calendar", "{}", token);
  ASSERT_EQ(made.status, 200);
  const json::value feed = Json(made.body);
  const std::string path(feed.at("path").as_string());
  ASSERT_TRUE(path.starts_with("/calendar/") && path.ends_with(".ics")) << path;
  // Cuts off the 10 characters of "/calendar/" and the 4 of ".ics", 14 in all, leaving the bare
  // token.
  const std::string secret = path.substr(10, path.size() - 14);
  EXPECT_EQ(secret.size(), 43u);
  EXPECT_EQ(feed.at("url").as_string(), "https://home.example.org/inventory" + path);
  // Only the token's hash is kept.
  EXPECT_EQ(db_->Sql("SELECT token_hash = encode(sha256(convert_to($1, 'UTF8')), 'hex') FROM "
                     "reminder_calendar",
                     {secret})
                .at(0)
                .at(0),
            "t");

  auto got = client.Get(path);
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.Header("Content-Type"), "text/calendar; charset=utf-8");
  EXPECT_TRUE(got.body.starts_with("BEGIN:VCALENDAR\r\n")) << got.body;
  const json::array events = Events(got.body);
  ASSERT_EQ(events.size(), 3u);
  // The interval of 1 is the default, which the parser writes back without.
  EXPECT_EQ(events[0],
            json::value(json::object{{"uid", "thing-" + bay_ + "@cubbyhold"},
                                     {"summary", "Bay leaves"},
                                     {"description", "House / Kitchen / Shelf\nfor the stew"},
                                     {"url", "https://home.example.org/inventory/#/things/" + bay_},
                                     {"start", "2027-01-10T08:00:00+00:00"},
                                     {"rrule", "FREQ=MONTHLY"},
                                     {"stamped", true}}));
  // The parser has undone the folding and escaping, so the title must come back exactly as stored.
  EXPECT_EQ(events[1].at("summary"),
            "Oil; 5W-30, \"long\" name that runs past the width of one folded line");
  EXPECT_EQ(events[1].at("description"), "Garage");
  EXPECT_EQ(events[1].at("rrule"), "FREQ=WEEKLY;INTERVAL=2");
  EXPECT_EQ(events[2].at("description"), "");
  EXPECT_EQ(events[2].at("rrule"), "");

  struct Case {
    std::string query;
    std::vector<std::string> summaries;
  };
  // Tag and place must both match: the bay leaves have the tag but lie outside the garage, and the
  // oil is in the garage without the tag, so the pair finds nothing. An unknown id likewise gives
  // an empty feed with status 200, not an error.
  const std::vector<Case> cases = {
      {"?tag=" + spice_, {"Bay leaves"}},
      {"?place=" + house_, {"Bay leaves"}},
      {"?place=" + shelf_, {"Bay leaves"}},
      {"?place=" + garage_, {std::string(events[1].at("summary").as_string())}},
      {"?tag=" + spice_ + "&place=" + garage_, {}},
      {"?tag=999999", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = client.Get(path + c.query);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(Summaries(Events(r.body)), c.summaries);
  }
  // A filter that is not a valid id is refused, in contrast to the well-formed but unknown 999999
  // above.
  EXPECT_EQ(client.Get(path + "?tag=spice").status, 400);
  EXPECT_EQ(client.Get(path + "?place=-1").status, 400);

  // A moved reminder keeps its UID.
  db_->Sql(
      "UPDATE thing_notification SET notification_date = '2027-05-05T05:00:00Z' "
      "WHERE thing_id = " +
      bay_);
  // The new date in May is later than the March one of the loose thing, so the moved event is now
  // last. The same running server must show the change on the next fetch.
  const json::array moved = Events(client.Get(path).body);
  EXPECT_EQ(moved.back().at("uid").as_string(), "thing-" + bay_ + "@cubbyhold");
  EXPECT_EQ(moved.back().at("start"), "2027-05-05T05:00:00+00:00");

  // A new address replaces the old; a revoked one is gone like any missing file.
  auto replaced = client.Json("POST", "/api/v1/reminders/calendar", "{}", token);
  const std::string next(Json(replaced.body).at("path").as_string());
  EXPECT_NE(next, path);
  EXPECT_EQ(client.Get(path).status, 404);
  EXPECT_EQ(client.Get(next).status, 200);
  EXPECT_EQ(client.Get("/calendar/" + secret).status, 404);
  auto revoked = client.Json("DELETE", "/api/v1/reminders/calendar", "", token);
  EXPECT_EQ(revoked.status, 200);
  EXPECT_EQ(client.Get(next).status, 404);
  // The first DELETE left no feed to revoke, so repeating it reports 404.
  EXPECT_EQ(client.Json("DELETE", "/api/v1/reminders/calendar", "", token).status, 404);
  // Making a feed needs the bearer token, though reading one does not.
  EXPECT_EQ(client.Json("POST", "/api/v1/reminders/calendar", "{}").status, 403);
}

// The test sets no PUBLIC_URL, so the answer's url and each event's url must be empty strings. The
// path is still handed out and must work, since the feed is fetched through it.
TEST_F(ReminderCalendarTest, WithoutAPublicAddressTheFeedHasNoLinks) {
  ServerProcess server(DefaultConfig(db_->settings()));
  HttpClient client(server.port());
  auto made = client.Json("POST", "/api/v1/reminders/calendar", "{}", TokenFor("anna"));
  ASSERT_EQ(made.status, 200);
  EXPECT_EQ(Json(made.body).at("url"), "");
  const json::array events =
      Events(client.Get(std::string(Json(made.body).at("path").as_string())).body);
  ASSERT_EQ(events.size(), 3u);
  for (const auto& e : events) EXPECT_EQ(e.at("url"), "");
}

}  // namespace
}  // namespace cubbyhold
