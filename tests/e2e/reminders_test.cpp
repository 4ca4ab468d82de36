// Reminders with their notes and repeats, done and snooze, and the upcoming list, over real
// HTTP against the server binary and PostgreSQL.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/suite.h"
#include "tests/support/token.h"

namespace cubbyhold {
namespace {

namespace json = boost::json;
using testing::Response;

// Each test starts from a running server, two nested places and an admin token. It makes things
// under the inner place, then drives the reminder routes through Call, which adds the token and
// the Timezone header. Assertions on the answers are paired with queries through One where only
// the tables can show that a row was replaced, removed or never written. Most dates lie in 2031,
// so results don't depend on the day the tests run; the upcoming list is the exception and takes
// its dates from DbDate.
class RemindersTest : public testing::ServerSuite<RemindersTest> {
 protected:
  // The base set-up must come first, since the client needs the server's port and MakePlace its
  // database. The kitchen is made inside the house so that a place path has two levels to show.
  void SetUp() override {
    ServerSuite::SetUp();
    client_ = std::make_unique<testing::HttpClient>(server_->port());
    house_ = MakePlace("House");
    kitchen_ = MakePlace("Kitchen", house_);
  }

  // Declaring this one-argument form hides the base's MakeThing, so the call has to name
  // ServerSuite to reach it.
  std::string MakeThing(const std::string& title) {
    return ServerSuite::MakeThing(kitchen_, title);
  }

  // An empty body means a request with no body at all, and the token then has to be added by hand
  // as a header; with a body, Json takes the token itself. The Timezone header goes out either
  // way, so a test that names no zone asks for UTC.
  Response Call(const std::string& method, const std::string& target, const std::string& body = "",
                const std::string& zone = "UTC") {
    testing::HeaderList headers{{"Timezone", zone}};
    if (!body.empty()) return client_->Json(method, target, body, token_, std::move(headers));
    headers.push_back(testing::Bearer(token_));
    return client_->Do(method, target, std::move(headers));
  }

  // An RFC 3339 date at the given distance from the database's clock, in UTC.
  static std::string DbDate(const std::string& interval) {
    // The time is turned into UTC before formatting, which is what makes the literal Z at the end
    // true. A negative interval such as "-10 days" gives a date already past.
    return One(
        "SELECT to_char(now() AT TIME ZONE 'UTC' + $1::interval, "
        "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')",
        {interval});
  }

  // Built by the JSON serializer so that quotes inside a message, as in the date parsing error,
  // come out escaped and the whole body can be compared as text.
  static std::string ErrorBody(const std::string& text) {
    return json::serialize(json::object{{"error", text}});
  }

  std::unique_ptr<testing::HttpClient> client_;
  std::string token_ = testing::TokenFor("admin");
  // Ids kept as text, ready to be joined into request paths.
  std::string house_, kitchen_;
};

TEST_F(RemindersTest, PutCreatesReadsAndReplacesOneRecord) {
  const std::string thing = MakeThing("Bay leaves");
  const std::string path = "/api/v1/things/" + thing + "/reminder";
  EXPECT_EQ(Call("GET", path).status, 404);

  // 09:00 at +01:00 is 08:00 UTC, and the checks below look for that one instant in three zones.
  // The record's zone comes from the Timezone header, not from the offset in the date.
  auto put = Call("PUT", path,
                  R"({"date":"2031-01-31T09:00:00+01:00","note":"Café: check they still smell",)"
                  R"("repeat":{"every":1,"unit":"month","from":"date"}})",
                  "Europe/Berlin");
  ASSERT_EQ(put.status, 200) << put.body;
  const json::value v = testing::Json(put.body);
  EXPECT_EQ(v.at("thing_id").as_int64(), std::stoll(thing));
  EXPECT_EQ(v.at("date"), "2031-01-31T09:00:00+01:00");
  EXPECT_EQ(v.at("note"), "Café: check they still smell");
  // Compared as parsed JSON, so the order of the keys doesn't matter.
  EXPECT_EQ(v.at("repeat"), json::parse(R"({"every":1,"unit":"month","from":"date"})"));
  EXPECT_EQ(v.at("zone"), "Europe/Berlin");
  // The existing reminder route sees the same date; the GET here shows it in the asked zone.
  EXPECT_EQ(testing::Json(Call("GET", "/api/v1/things/notifications/" + thing).body)
                .at("notification_date"),
            "2031-01-31 08:00:00");
  EXPECT_EQ(testing::Json(Call("GET", path, "", "Asia/Tokyo").body).at("date"),
            "2031-01-31T17:00:00+09:00");

  // This body leaves out note and repeat, and both must end up cleared: a PUT replaces the whole
  // record and doesn't merge into it. The zone falls back to UTC with this request's header.
  auto replaced = Call("PUT", path, R"({"date":"2031-02-01T00:00:00Z"})");
  ASSERT_EQ(replaced.status, 200) << replaced.body;
  const json::value r = testing::Json(replaced.body);
  EXPECT_EQ(r.at("note"), "");
  EXPECT_TRUE(r.at("repeat").is_null());
  EXPECT_EQ(r.at("zone"), "UTC");
  EXPECT_EQ(One("SELECT count(*) FROM thing_notification"), "1");

  EXPECT_EQ(
      Call("PUT", "/api/v1/things/999999/reminder", R"({"date":"2031-02-01T00:00:00Z"})").status,
      404);
}

TEST_F(RemindersTest, BadInputIsRefusedNamingTheFieldAndStoresNothing) {
  const std::string thing = MakeThing("Paint");
  const std::string path = "/api/v1/things/" + thing + "/reminder";
  const std::string long_note(501, 'x');
  std::string note_500;
  // Each letter takes two bytes in UTF-8, so this is 500 characters in 1000 bytes; a limit counted
  // in bytes would refuse it.
  for (int i = 0; i < 500; ++i) note_500 += "ё";
  struct Case {
    std::string body;
    std::string error;
  };
  // Each body breaks a single rule, so the expected message can only come from that rule. For
  // repeat.every, 0 and 1001 sit just outside the two ends of the range.
  const std::vector<Case> cases = {
      {R"({"note":"x"})", "date: required"},
      {R"({"date":"tomorrow"})",
       R"(date: parsing time "tomorrow" as "2006-01-02T15:04:05Z07:00": cannot parse "tomorrow" as "2006")"},
      {R"({"date":"2031-01-01T00:00:00Z","note":")" + long_note + R"("})",
       "note: at most 500 characters"},
      {R"({"date":"2031-01-01T00:00:00Z","note":7})", "note: not a text"},
      {R"({"date":"2031-01-01T00:00:00Z","repeat":{"every":0,"unit":"day"}})",
       "repeat.every: must be from 1 to 1000"},
      {R"({"date":"2031-01-01T00:00:00Z","repeat":{"every":1001,"unit":"day"}})",
       "repeat.every: must be from 1 to 1000"},
      {R"({"date":"2031-01-01T00:00:00Z","repeat":{"every":1,"unit":"fortnight"}})",
       "repeat.unit: must be day, week, month or year"},
      {R"({"date":"2031-01-01T00:00:00Z","repeat":{"every":1,"unit":"day","from":"x"}})",
       "repeat.from: must be date or done"},
      {R"({"date":"2031-01-01T00:00:00Z","repeat":"daily"})", "repeat: not an object"},
  };
  for (const Case& c : cases) {
    // Cut to 80 characters to keep the 501-character note out of the failure output.
    SCOPED_TRACE(c.body.substr(0, 80));
    auto r = Call("PUT", path, c.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, ErrorBody(c.error));
  }
  // Both tables are counted, because a reminder is spread over them and a refusal halfway could
  // leave a row in one.
  EXPECT_EQ(One("SELECT count(*) FROM thing_notification"), "0");
  EXPECT_EQ(One("SELECT count(*) FROM reminder_detail"), "0");

  // Five hundred code points are allowed, however many bytes they take.
  EXPECT_EQ(
      Call("PUT", path, R"({"date":"2031-01-01T00:00:00Z","note":")" + note_500 + R"("})").status,
      200);
  // The PUT just above stored a valid reminder, so these answers are about the days and not about
  // a missing reminder. The last value is a JSON string, which isn't taken as a number.
  for (const std::string days : {"0", "366", "\"7\""}) {
    auto r = Call("POST", path + "/snooze", R"({"days":)" + days + "}");
    EXPECT_EQ(r.status, 400) << days;
  }
  EXPECT_EQ(Call("POST", path + "/snooze", R"({"days":0})").body,
            ErrorBody("days: must be from 1 to 365"));
  EXPECT_EQ(Call("GET", "/api/v1/reminders/upcoming?days=367").body,
            ErrorBody("days: must be from 0 to 366"));
}

TEST_F(RemindersTest, DoneRemovesOrMovesToTheNextLocalDateAndSnoozeMovesByDays) {
  const std::string once = MakeThing("Passport");
  const std::string monthly = MakeThing("Filter");
  ASSERT_EQ(Call("PUT", "/api/v1/things/" + once + "/reminder",
                 R"({"date":"2031-05-01T10:00:00Z","note":"renew"})")
                .status,
            200);
  // The 31st of January in New York, across the change to summer time in March.
  ASSERT_EQ(Call("PUT", "/api/v1/things/" + monthly + "/reminder",
                 R"({"date":"2031-01-31T08:00:00-05:00","repeat":{"every":1,"unit":"month"}})",
                 "America/New_York")
                .status,
            200);

  // With no repeat there is no next date, so done deletes the reminder and answers null. A second
  // done then finds nothing and gets 404.
  auto done = Call("POST", "/api/v1/things/" + once + "/reminder/done");
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.body, R"({"reminder":null})");
  EXPECT_EQ(One("SELECT count(*) FROM thing_notification WHERE thing_id = $1", {once}), "0");
  EXPECT_EQ(Call("POST", "/api/v1/things/" + once + "/reminder/done").status, 404);

  std::vector<std::string> dates;
  // Each done moves the stored date on by a month. February 2031 has 28 days, so the 31st becomes
  // the 28th, yet March goes back to the 31st: the original day is kept, not the shortened one.
  // The clock stays at 08:00 while the offset changes from -05:00 to -04:00.
  for (int i = 0; i < 3; ++i) {
    auto r = Call("POST", "/api/v1/things/" + monthly + "/reminder/done", "", "America/New_York");
    ASSERT_EQ(r.status, 200) << r.body;
    dates.emplace_back(testing::Json(r.body).at("reminder").at("date").as_string());
  }
  EXPECT_EQ(dates,
            (std::vector<std::string>{"2031-02-28T08:00:00-05:00", "2031-03-31T08:00:00-04:00",
                                      "2031-04-30T08:00:00-04:00"}));

  auto snoozed = Call("POST", "/api/v1/things/" + monthly + "/reminder/snooze", R"({"days":7})",
                      "America/New_York");
  ASSERT_EQ(snoozed.status, 200) << snoozed.body;
  // Seven days are counted from the reminder's own date, April 30, not from today, and the local
  // hour stays.
  EXPECT_EQ(testing::Json(snoozed.body).at("reminder").at("date"), "2031-05-07T08:00:00-04:00");
}

TEST_F(RemindersTest, UpcomingListsOverdueFirstThenByDateWithinTheDays) {
  const std::string overdue_old = MakeThing("Old");
  const std::string overdue_new = MakeThing("Newer");
  const std::string soon = MakeThing("Soon");
  const std::string later = MakeThing("Later");
  const std::string far = MakeThing("Far");
  db_->Sql("INSERT INTO thing_image (thing_id, image) VALUES ($1, '/files/soon.jpg')", {soon});
  // Put in an order unlike the expected one, so the list can't pass by returning reminders as they
  // were stored.
  const std::pair<std::string, std::string> dates[] = {{overdue_new, "-1 day"},
                                                       {far, "40 days"},
                                                       {soon, "2 days"},
                                                       {overdue_old, "-10 days"},
                                                       {later, "20 days"}};
  for (const auto& [thing, interval] : dates) {
    ASSERT_EQ(Call("PUT", "/api/v1/things/" + thing + "/reminder",
                   R"({"date":")" + DbDate(interval) + R"(","note":"n)" + thing + R"("})")
                  .status,
              200);
  }
  // Returns the thing ids in the order of the answer. It uses EXPECT because gtest's fatal
  // assertions can't be used in a function that returns a value.
  auto list = [&](const std::string& query) {
    auto r = Call("GET", "/api/v1/reminders/upcoming" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> ids;
    const json::value body = testing::Json(r.body);
    for (const auto& item : body.at("reminders").as_array()) {
      ids.push_back(std::to_string(item.at("thing_id").as_int64()));
    }
    return ids;
  };
  // With no days given, the reminder 20 days ahead is listed and the one 40 days ahead is not.
  EXPECT_EQ(list(""), (std::vector<std::string>{overdue_old, overdue_new, soon, later}));
  // A window of zero days still lists what is overdue, as the limit only cuts off later dates.
  EXPECT_EQ(list("?days=0"), (std::vector<std::string>{overdue_old, overdue_new}));
  EXPECT_EQ(list("?days=366").size(), 5u);

  const json::value first = testing::Json(Call("GET", "/api/v1/reminders/upcoming?days=3").body);
  // Index 2 follows the two overdue ones. The reference points into first, which therefore has to
  // stay a named value.
  const json::value& item = first.at("reminders").at(2);
  EXPECT_EQ(item.at("thing_title"), "Soon");
  EXPECT_EQ(item.at("place_path"), "House / Kitchen");
  EXPECT_EQ(item.at("note").as_string(), "n" + soon);
  // The list gives the small variant's path, derived from the stored "/files/soon.jpg"; a thing
  // without an image gets null.
  EXPECT_EQ(item.at("picture"), "/files/soon-small.jpg");
  EXPECT_TRUE(first.at("reminders").at(0).at("picture").is_null());
}

TEST_F(RemindersTest, DeletingTheThingOrItsNotificationRemovesTheDetails) {
  const std::string a = MakeThing("A");
  const std::string b = MakeThing("B");
  const std::string c = MakeThing("C");
  for (const auto& thing : {a, b, c}) {
    ASSERT_EQ(
        Call("PUT", "/api/v1/things/" + thing + "/reminder",
             R"({"date":"2031-01-01T00:00:00Z","note":"x","repeat":{"every":2,"unit":"week"}})")
            .status,
        200);
  }
  // Three ways to lose a reminder, one for each thing: the notification route, deleting the thing,
  // and the reminder route. None may leave a detail row behind.
  EXPECT_EQ(Call("DELETE", "/api/v1/things/notifications/" + a).status, 200);
  EXPECT_EQ(Call("DELETE", "/api/v1/things/" + b).status, 200);
  EXPECT_EQ(Call("DELETE", "/api/v1/things/" + c + "/reminder").body, "{}");
  EXPECT_EQ(Call("DELETE", "/api/v1/things/" + c + "/reminder").status, 404);
  EXPECT_EQ(One("SELECT count(*) FROM reminder_detail"), "0");
  EXPECT_EQ(One("SELECT count(*) FROM thing_notification"), "0");

  const std::string d = MakeThing("D");
  ASSERT_EQ(Call("PUT", "/api/v1/things/" + d + "/reminder",
                 R"({"date":"2031-01-01T00:00:00Z","note":"in the cellar"})")
                .status,
            200);
  // Deleting the place takes its thing and that thing's reminder details along. It comes last
  // because MakeThing needs the kitchen.
  EXPECT_EQ(Call("DELETE", "/api/v1/places/" + kitchen_).status, 200);
  EXPECT_EQ(One("SELECT count(*) FROM reminder_detail"), "0");
}

TEST_F(RemindersTest, TheExportCarriesTheNote) {
  const std::string thing = MakeThing("Jam");
  ASSERT_EQ(Call("PUT", "/api/v1/things/" + thing + "/reminder",
                 R"({"date":"2031-01-01T00:00:00Z","note":"eat, \"soon\""})")
                .status,
            200);
  auto csv = Call("GET", "/api/v1/export/things.csv");
  ASSERT_EQ(csv.status, 200);
  EXPECT_NE(csv.body.find(",reminder_note,quantity,minimum\r\n"), std::string::npos) << csv.body;
  // The note holds a comma and quotes, so its field is quoted and the inner quotes doubled. The
  // two commas after it are the empty quantity and minimum.
  EXPECT_NE(csv.body.find(",\"eat, \"\"soon\"\"\",,\r\n"), std::string::npos) << csv.body;
}

}  // namespace
}  // namespace cubbyhold
