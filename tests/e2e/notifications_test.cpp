// Reminder dates of things over real HTTP against the server binary and PostgreSQL.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/helpers/time_text.h"
#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/suite.h"
#include "tests/support/token.h"

namespace cubbyhold {
namespace {

namespace json = boost::json;
using testing::Response;

// Exercises the reminder endpoints of the server binary over HTTP and checks the results in the
// answers and in PostgreSQL. Every test first makes its things through the API in a place created
// by SetUp, then sends requests through Call, with Add and DueThings as shorthands for creating a
// reminder and listing the due ones. Where the API cannot show or arrange a state, such as a past
// creation time, the test reads or changes the rows by SQL. Ids are kept as text throughout, so
// they can be pasted into paths and JSON and compared with query results. Exact lists and table
// counts rely on no reminders being left from another test.
class NotificationsTest : public testing::ServerSuite<NotificationsTest> {
 protected:
  // The base class's set-up has to come first, since the client and the place are made on top of
  // it. GoogleTest builds a new fixture object for each test, so client_ and place_ are never
  // carried from one test to the next.
  void SetUp() override {
    ServerSuite::SetUp();
    client_ = std::make_unique<testing::HttpClient>(server_->port());
    place_ = MakePlace("Cellar");
  }

  // A thing kept in the test's place; returns its id.
  std::string MakeThing(const std::string& title) { return ServerSuite::MakeThing(place_, title); }

  // An RFC 3339 date at the given distance from the database's clock.
  std::string DbDate(const std::string& interval) {
    // now() is turned into UTC wall-clock time before the interval is added, which makes the
    // literal Z at the end true whatever the session's time zone is. Fractions of a second are
    // dropped: at 12:00:00.7 UTC, "1 minute" gives 12:01:00Z, so the date can be up to a second
    // early.
    return One(
        "SELECT to_char(now() AT TIME ZONE 'UTC' + $1::interval, "
        "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')",
        {interval});
  }

  // A request with the bearer token, a JSON body when given, and a Timezone header when given.
  Response Call(const std::string& method, const std::string& target, const std::string& body = "",
                std::optional<std::string> zone = "UTC") {
    testing::HeaderList headers;
    // Passing nullopt leaves the header out altogether, which is not the same as sending UTC, the
    // default.
    if (zone) headers.emplace_back("Timezone", *zone);
    // Json takes the token as an argument, while Do gets it as an ordinary header, hence the two
    // ways out. An empty body string means no body, so an empty JSON text cannot be sent through
    // here.
    if (!body.empty()) return client_->Json(method, target, body, token_, std::move(headers));
    headers.push_back(testing::Bearer(token_));
    return client_->Do(method, target, std::move(headers));
  }

  // Both values are pasted in unescaped: the thing's id becomes a JSON number and the date a
  // string, so id 7 gives {"thing_id":7,"notification_date":"..."}. A date with a quote or a
  // backslash in it would break the JSON.
  Response Add(const std::string& thing, const std::string& date) {
    return Call("POST", "/api/v1/things/notifications",
                R"({"thing_id":)" + thing + R"(,"notification_date":")" + date + R"("})");
  }

  // The thing ids of the due list, in the order answered.
  std::vector<std::string> DueThings() {
    auto r = Call("GET", "/api/v1/things/notifications/expired");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a vector. After a failed status the body is still parsed, and a
    // missing "notifications" key then throws and ends the test.
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> ids;
    const auto body = testing::Json(r.body);
    for (const auto& n : body.at("notifications").as_array()) {
      ids.push_back(std::to_string(n.at("thing_id").as_int64()));
    }
    return ids;
  }

  // The expected message is taken from the parser itself instead of being copied, so rewording it
  // does not break the tests. The date must be one the parser rejects; an accepted one is reported
  // as a failure and yields an empty text.
  static std::string ParserText(const std::string& date) {
    auto parsed = helpers::ParseRFC3339(date);
    EXPECT_FALSE(parsed.ok()) << date;
    return parsed.ok() ? "" : parsed.error().message;
  }

  static std::string Str(const json::value& v) { return std::string(v.as_string()); }

  // Serializing through the JSON library escapes quotes and backslashes, so a message that quotes
  // the bad date still compares equal to the answer's body.
  static std::string ErrorBody(const std::string& text) {
    return json::serialize(json::object{{"error", text}});
  }

  std::unique_ptr<testing::HttpClient> client_;
  std::string token_ = testing::TokenFor("admin");
  std::string place_;
};

// The reminders are added oldest first, so a list in order of insertion would come out as
// yesterday, hour and fail; only sorting by date, latest first, gives hour, yesterday.
TEST_F(NotificationsTest, DueListHasTheLatestDateFirstAndNothingFromTheFuture) {
  auto yesterday = MakeThing("Yesterday"), hour = MakeThing("Hour"), tomorrow = MakeThing("Later");
  ASSERT_EQ(Add(yesterday, DbDate("-1 day")).status, 200);
  ASSERT_EQ(Add(hour, DbDate("-1 hour")).status, 200);
  ASSERT_EQ(Add(tomorrow, DbDate("1 day")).status, 200);

  EXPECT_EQ(DueThings(), (std::vector<std::string>{hour, yesterday}));

  auto r = Call("GET", "/api/v1/things/notifications/expired");
  const auto body = testing::Json(r.body);
  const auto& first = body.at("notifications").at(0).as_object();
  std::vector<std::string> keys;
  // Boost.JSON keeps an object's keys in the order they were parsed, so this comparison pins the
  // order of the fields as well as their names.
  for (const auto& kv : first) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"thing_id", "place_id", "thing_title", "place_title",
                                            "notification_date", "created_at", "updated_at"}));
  EXPECT_EQ(std::to_string(first.at("place_id").as_int64()), place_);
  EXPECT_EQ(Str(first.at("thing_title")), "Hour");
  EXPECT_EQ(Str(first.at("place_title")), "Cellar");
  // Listing changes nothing: the reminders stay due.
  EXPECT_EQ(DueThings(), (std::vector<std::string>{hour, yesterday}));
}

// A minute is long enough for the first listing to run while the reminder still lies ahead, even
// with the fraction of a second DbDate cuts off.
TEST_F(NotificationsTest, ReminderAMinuteAheadIsListedOnceItsTimeHasPassed) {
  auto thing = MakeThing("Milk");
  ASSERT_EQ(Add(thing, DbDate("1 minute")).status, 200);
  EXPECT_TRUE(DueThings().empty());

  // Move the reminder behind the database's clock instead of waiting for it.
  db_->Sql(
      "UPDATE thing_notification SET notification_date = now() - interval '1 second' "
      "WHERE thing_id = $1",
      {thing});
  EXPECT_EQ(DueThings(), std::vector<std::string>{thing});
}

// A thing without a reminder must not appear in the list. The raw body is compared, so null or a
// missing key in place of the empty array fails.
TEST_F(NotificationsTest, ExpiredIsTheDueListAndNeverNull) {
  MakeThing("expired");
  auto r = Call("GET", "/api/v1/things/notifications/expired");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"notifications":[]})");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
}

TEST_F(NotificationsTest, MissingFieldsAnswerTheValidationList) {
  auto thing = MakeThing("Lamp");
  // The PUT case needs this reminder: for a thing without one, PUT answers {} before it looks at
  // the date, and the validation list would never be seen.
  ASSERT_EQ(Add(thing, "2031-01-01T00:00:00Z").status, 200);
  // The expected value is the empty string whatever was sent, even for a thing_id of 0.
  auto item = [](const std::string& field) {
    return R"({"field":")" + field + R"(","tag":"required","value":""})";
  };
  const std::string thing_id = item("AddThingNotificationRequest.ThingID");
  const std::string add_date = item("AddThingNotificationRequest.NotificationDate");
  struct Case {
    std::string method, target, body, answer;
  };
  const std::string post = "/api/v1/things/notifications";
  const std::string put = post + "/" + thing;
  // A zero id counts as missing, just as an absent one does, and so does an empty or null date.
  // When both fields are missing, the thing's id is listed before the date.
  const std::vector<Case> cases = {
      {"POST", post, R"({"notification_date":"2031-01-01T00:00:00Z"})", "[" + thing_id + "]"},
      {"POST", post, R"({"thing_id":0,"notification_date":"2031-01-01T00:00:00Z"})",
       "[" + thing_id + "]"},
      {"POST", post, R"({"thing_id":)" + thing + "}", "[" + add_date + "]"},
      {"POST", post, R"({"thing_id":)" + thing + R"(,"notification_date":""})",
       "[" + add_date + "]"},
      {"POST", post, "{}", "[" + thing_id + "," + add_date + "]"},
      {"PUT", put, R"({"notification_date":null})",
       "[" + item("UpdateThingNotificationRequest.NotificationDate") + "]"},
  };
  for (const auto& c : cases) {
    auto r = Call(c.method, c.target, c.body);
    EXPECT_EQ(r.status, 400) << c.method << " " << c.body;
    EXPECT_EQ(r.body, c.answer) << c.method << " " << c.body;
  }
}

TEST_F(NotificationsTest, DatesThatAreNotRfc3339AnswerTheParsersText) {
  auto with = MakeThing("With"), without = MakeThing("Without");
  ASSERT_EQ(Add(with, "2031-01-01T00:00:00Z").status, 200);
  // In turn: no time at all, no offset, a space instead of the T, and a day that does not exist,
  // 30 February. Each date goes both to a thing without a reminder and to one that has one.
  for (const std::string date :
       {"2031-02-03", "2031-02-03T10:00:00", "2031-02-03 10:00:00Z", "2031-02-30T10:00:00Z"}) {
    auto posted = Add(without, date);
    EXPECT_EQ(posted.status, 400) << date;
    EXPECT_EQ(posted.body, ErrorBody(ParserText(date))) << date;
    auto put = Call("PUT", "/api/v1/things/notifications/" + with,
                    R"({"notification_date":")" + date + R"("})");
    EXPECT_EQ(put.status, 400) << date;
    EXPECT_EQ(put.body, ErrorBody(ParserText(date))) << date;
  }
  // Neither path may write anything: the refused POSTs leave no row, and the refused PUTs leave
  // the old date. The date is compared inside the database as an instant, so the session's time
  // zone has no influence on the "t".
  EXPECT_EQ(One("SELECT count(*) FROM thing_notification WHERE thing_id = $1", {without}), "0");
  EXPECT_EQ(One("SELECT notification_date = '2031-01-01 00:00:00+00' FROM "
                "thing_notification WHERE thing_id = $1",
                {with}),
            "t");
}

TEST_F(NotificationsTest, UnknownThingsAndSecondRemindersAnswerTheEmptyObject) {
  auto with = MakeThing("With"), without = MakeThing("Without");
  ASSERT_EQ(Add(with, "2031-01-01T00:00:00Z").status, 200);
  const std::string base = "/api/v1/things/notifications/";
  const std::string good = R"({"notification_date":"2032-01-01T00:00:00Z"})";
  struct Case {
    std::string method, target, body;
    int status;
  };
  // Only reading a missing reminder answers 404; changing or deleting one, a second POST and an
  // unknown thing all answer 400. None of the cases changes a row, so they do not depend on each
  // other's order.
  const std::vector<Case> cases = {
      {"POST", "/api/v1/things/notifications",
       R"({"thing_id":987654321,"notification_date":"2031-01-01T00:00:00Z"})", 400},
      {"POST", "/api/v1/things/notifications",
       R"({"thing_id":)" + with + R"(,"notification_date":"2033-01-01T00:00:00Z"})", 400},
      {"GET", base + without, "", 404},
      {"PUT", base + without, good, 400},
      // The reminder is looked for before the date is read.
      {"PUT", base + without, R"({"notification_date":"not a date"})", 400},
      {"DELETE", base + without, "", 400},
  };
  for (const auto& c : cases) {
    auto r = Call(c.method, c.target, c.body);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << c.body;
    EXPECT_EQ(r.body, "{}") << c.method << " " << c.target << " " << c.body;
  }
  // The second POST left the first reminder alone, and nothing was written for the others.
  auto r = Call("GET", base + with);
  EXPECT_EQ(Str(testing::Json(r.body).at("notification_date")), "2031-01-01 00:00:00");
  // The whole table is counted, not one thing's rows, so a row written for the unknown id
  // 987654321 would show up too.
  EXPECT_EQ(One("SELECT count(*) FROM thing_notification"), "1");
}

TEST_F(NotificationsTest, AddReadUpdateAndDeleteAReminder) {
  auto thing = MakeThing("Passport");
  const std::string path = "/api/v1/things/notifications/" + thing;

  auto added = Add(thing, "2031-05-01T12:00:00+02:00");
  ASSERT_EQ(added.status, 200) << added.body;
  auto a = testing::Json(added.body).as_object();
  std::vector<std::string> keys;
  for (const auto& kv : a) keys.emplace_back(kv.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "notification_date", "created_at", "updated_at"}));
  EXPECT_EQ(std::to_string(a.at("id").as_int64()), thing);
  // 12:00 at +02:00 is 10:00 in UTC, the zone Call asks for by default.
  EXPECT_EQ(Str(a.at("notification_date")), "2031-05-01 10:00:00");
  // The offset the client gave decides the instant stored.
  EXPECT_EQ(One("SELECT notification_date = '2031-05-01 10:00:00+00' FROM "
                "thing_notification WHERE thing_id = $1",
                {thing}),
            "t");
  EXPECT_EQ(Call("GET", path).body, added.body);

  // Put the row's times an hour back, so the update's time is told apart from the insert's.
  db_->Sql(
      "UPDATE thing_notification SET created_at = created_at - interval '1 hour', "
      "updated_at = updated_at - interval '1 hour' WHERE thing_id = $1",
      {thing});
  auto before = testing::Json(Call("GET", path).body).as_object();
  auto put = Call("PUT", path, R"({"notification_date":"2031-06-01T08:30:00.25-04:00"})");
  ASSERT_EQ(put.status, 200) << put.body;
  auto u = testing::Json(put.body).as_object();
  EXPECT_EQ(std::to_string(u.at("id").as_int64()), thing);
  // 08:30:00.25 at -04:00 is 12:30:00.25 in UTC, and the answer shows whole seconds only.
  EXPECT_EQ(Str(u.at("notification_date")), "2031-06-01 12:30:00");
  EXPECT_EQ(Str(u.at("created_at")), Str(before.at("created_at")));
  EXPECT_NE(Str(u.at("updated_at")), Str(before.at("updated_at")));
  // A difference from the old text alone would also accept a wrong time, so the row must carry a
  // time within the last minute; without the update it would be about an hour old.
  EXPECT_EQ(One("SELECT updated_at > now() - interval '1 minute' FROM thing_notification "
                "WHERE thing_id = $1",
                {thing}),
            "t");
  EXPECT_EQ(Call("GET", path).body, put.body);

  auto deleted = Call("DELETE", path);
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, "{}");
  EXPECT_EQ(Call("GET", path).status, 404);
  // The thing itself stays.
  EXPECT_EQ(One("SELECT count(*) FROM thing WHERE id = $1", {thing}), "1");
}

TEST_F(NotificationsTest, DatesArePresentedInTheRequestedZone) {
  auto thing = MakeThing("Lamp");
  // The row is written by SQL because the API offers no way here to choose created_at and
  // updated_at. The reminder's date lies in the past, so the same row shows up in the due list
  // too.
  db_->Sql(
      "INSERT INTO thing_notification (thing_id, notification_date, created_at, updated_at) "
      "VALUES ($1, '2024-01-01 00:00:00+00', '2023-12-31 15:00:00+00', "
      "'2023-12-31 16:30:00+00')",
      {thing});
  struct Case {
    std::string zone, date, created, updated;
  };
  // The stored times lie around New Year, so a shift changes the date as well as the hour: 15:00
  // UTC on 31 December is midnight on 1 January in Tokyo (+9), and 00:00 UTC on 1 January is 19:00
  // the day before in New York (-5 in winter).
  const std::vector<Case> cases = {
      {"Asia/Tokyo", "2024-01-01 09:00:00", "2024-01-01 00:00:00", "2024-01-01 01:30:00"},
      {"America/New_York", "2023-12-31 19:00:00", "2023-12-31 10:00:00", "2023-12-31 11:30:00"},
      {"UTC", "2024-01-01 00:00:00", "2023-12-31 15:00:00", "2023-12-31 16:30:00"},
  };
  for (const auto& c : cases) {
    auto due = Call("GET", "/api/v1/things/notifications/expired", "", c.zone);
    ASSERT_EQ(due.status, 200) << c.zone;
    const auto body = testing::Json(due.body);
    const auto& n = body.at("notifications").at(0);
    EXPECT_EQ(Str(n.at("notification_date")), c.date) << c.zone;
    EXPECT_EQ(Str(n.at("created_at")), c.created) << c.zone;
    EXPECT_EQ(Str(n.at("updated_at")), c.updated) << c.zone;

    auto one = testing::Json(Call("GET", "/api/v1/things/notifications/" + thing, "", c.zone).body);
    EXPECT_EQ(Str(one.at("notification_date")), c.date) << c.zone;
    EXPECT_EQ(Str(one.at("created_at")), c.created) << c.zone;
    EXPECT_EQ(Str(one.at("updated_at")), c.updated) << c.zone;
  }
}

}  // namespace
}  // namespace cubbyhold
