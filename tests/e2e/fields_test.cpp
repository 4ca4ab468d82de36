// Quantities and the household's own fields over real HTTP against the server binary and
// PostgreSQL: setting and adjusting (also a hundred at once), the running-low list, fields and
// their values checked by type, reminders from "remind" dates, finding field texts, and the
// deletion cascade and trash keeping all of it.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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

// Drives the server through its HTTP API as a client would: a test creates places, things and
// fields, writes quantities or values, and compares the answers, often byte for byte, with a look
// into the tables by SQL where an answer alone proves too little. SetUp builds House with Kitchen
// inside, Call adds token and time zone to a request, and AddField gives back an id as text. Those
// ids go straight into paths and into the keys of the values object, so a field is defined before
// a value is written. Several tests count whole tables and need them empty at the start.
class FieldsTest : public testing::ServerSuite<FieldsTest> {
 protected:
  // The base class's part goes first, before the server's port and the place helper are used.
  // House must exist before Kitchen, which takes its id as the parent; that pair is why place_path
  // reads "House / Kitchen" in the answers checked below.
  void SetUp() override {
    ServerSuite::SetUp();
    client_ = std::make_unique<testing::HttpClient>(server_->port());
    house_ = MakePlace("House");
    kitchen_ = MakePlace("Kitchen", house_);
  }

  // Puts the thing into the kitchen and gives its id as text. The call has to name ServerSuite:
  // this method hides the base's two-argument one, so an unqualified call would not compile.
  std::string MakeThing(const std::string& title) {
    return ServerSuite::MakeThing(kitchen_, title);
  }

  // An empty body means a request without one. HttpClient::Json takes the token itself, while Do
  // needs the bearer header added by hand, hence the two branches. The Timezone header goes with
  // both; only the reminder test passes a zone other than UTC.
  Response Call(const std::string& method, const std::string& target, const std::string& body = "",
                const std::string& zone = "UTC") {
    testing::HeaderList headers{{"Timezone", zone}};
    if (!body.empty()) return client_->Json(method, target, body, token_, std::move(headers));
    headers.push_back(testing::Bearer(token_));
    return client_->Do(method, target, std::move(headers));
  }

  // The new field's id.
  std::string AddField(const std::string& body) {
    auto r = Call("POST", "/api/v1/fields", body);
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot stand in a
    // function that returns one. After a refusal the lookup of "id" throws, so the test ends here
    // and does not go on with a made-up id.
    EXPECT_EQ(r.status, 200) << body << " " << r.body;
    return std::to_string(testing::Json(r.body).at("id").as_int64());
  }

  static std::string ErrorBody(const std::string& text) {
    return json::serialize(json::object{{"error", text}});
  }

  std::unique_ptr<testing::HttpClient> client_;
  std::string token_ = testing::TokenFor("admin");
  // Ids are kept as text, since they are joined into paths and JSON and passed as SQL parameters
  // without arithmetic.
  std::string house_, kitchen_;
};

TEST_F(FieldsTest, QuantityIsSetReadAdjustedAndRefusedOutOfBounds) {
  const std::string thing = MakeThing("AA batteries");
  const std::string path = "/api/v1/things/" + thing + "/quantity";
  // A thing that was never counted answers with two nulls, not with 404; the 404 is for an id that
  // belongs to no thing, as the last check of this test shows.
  EXPECT_EQ(Call("GET", path).body,
            R"({"thing_id":)" + thing + R"(,"quantity":null,"minimum":null})");

  auto put = Call("PUT", path, R"({"quantity":12,"minimum":4})");
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(put.body, R"({"thing_id":)" + thing + R"(,"quantity":12,"minimum":4})");
  EXPECT_EQ(Call("GET", path).body, put.body);

  struct Case {
    std::string method, target, body;
    int status;
    std::string answer;  // the error text, or the quantity after
  };
  const std::string adjust = path + "/adjust";
  // The cases share one row and run in order, each starting from what the last success left:
  // 12-3=9, 9+2=11, 11-12 would be -1 and is refused with 11 kept, 11-11=0, 0+1000000000 is just
  // allowed, and one more is refused. Moving or adding a case changes the answers after it. From 0
  // a step of 1000000001 would pass the quantity's limit too, but the answer must name the step's
  // own range.
  const std::vector<Case> cases = {
      {"POST", adjust, R"({"by":-3})", 200, "9"},
      {"POST", adjust, R"({"by":2})", 200, "11"},
      {"POST", adjust, R"({"by":-12})", 400, "by: the quantity would fall below 0 (it is 11)"},
      {"POST", adjust, R"({"by":-11})", 200, "0"},
      {"POST", adjust, R"({"by":1000000001})", 400,
       "by: must be between -1000000000 and 1000000000"},
      {"POST", adjust, R"({"by":1000000000})", 200, "1000000000"},
      {"POST", adjust, R"({"by":1})", 400, "by: the quantity would exceed 1000000000"},
      {"POST", adjust, R"({"by":"1"})", 400, "by: not an integer"},
      {"POST", adjust, R"({"by":1.5})", 400, "by: not an integer"},
      {"POST", adjust, R"({})", 400, "by: required"},
      {"PUT", path, R"({"quantity":-1})", 400, "quantity: must be between 0 and 1000000000"},
      {"PUT", path, R"({"quantity":1000000001})", 400,
       "quantity: must be between 0 and 1000000000"},
      {"PUT", path, R"({"quantity":5,"minimum":-1})", 400,
       "minimum: must be between 0 and 1000000000"},
      {"PUT", path, R"({"quantity":5,"minimum":1000000001})", 400,
       "minimum: must be between 0 and 1000000000"},
      {"PUT", path, R"({"quantity":"5"})", 400, "quantity: not an integer"},
      {"PUT", path, R"({"quantity":3,"minimum":0})", 200, "3"},
      {"PUT", "/api/v1/things/999999/quantity", R"({"quantity":1})", 404,
       "quantity: no such thing"},
      {"POST", "/api/v1/things/999999/quantity/adjust", R"({"by":1})", 404,
       "quantity: no such thing"},
  };
  for (const auto& c : cases) {
    auto r = Call(c.method, c.target, c.body);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.body << " " << r.body;
    // A success compares the quantity alone, by number; a refusal compares the whole body, so the
    // wording and the field named before the colon are part of what is checked.
    if (c.status == 200) {
      EXPECT_EQ(testing::Json(r.body).at("quantity").as_int64(), std::stoll(c.answer)) << c.body;
    } else {
      EXPECT_EQ(r.body, ErrorBody(c.answer)) << c.body;
    }
    // A refusal leaves the row as the last success wrote it.
    EXPECT_EQ(One("SELECT count(*) FROM thing_quantity WHERE quantity < 0 OR minimum < 0"), "0");
  }
  // The last successful write was quantity 3 with minimum 0, and the two requests for thing 999999
  // after it must not touch this row. In SQL, joining with || gives null if either side is null,
  // so the check also shows that minimum 0 was stored as 0 and not as null.
  EXPECT_EQ(
      One("SELECT quantity || '/' || minimum FROM thing_quantity WHERE thing_id = $1", {thing}),
      "3/0");

  // Null clears: the thing is one of a kind again, and then cannot be adjusted.
  EXPECT_EQ(Call("PUT", path, R"({"quantity":null,"minimum":null})").status, 200);
  // Null is not taken as 0: an adjustment needs a number to start from, so even +1 is refused.
  auto uncounted = Call("POST", adjust, R"({"by":1})");
  EXPECT_EQ(uncounted.status, 400);
  EXPECT_EQ(uncounted.body, ErrorBody("quantity: the thing is not counted"));
  EXPECT_EQ(Call("GET", "/api/v1/things/999999/quantity").status, 404);
}

TEST_F(FieldsTest, HundredParallelAdjustmentsGiveTheExactSumAndNeverGoBelowZero) {
  // exact marks the cases whose end and number of refusals come out the same whatever order the
  // requests arrive in; end and refused are compared just for those.
  struct Case {
    int64_t start;
    int downs;   // of the 100; the others are +1
    bool exact;  // whether the -1s can never reach 0, whatever the order
    int64_t end;
    int refused;
  };
  // Case one: 30 ups and 70 downs from 100; even with the downs first the count stops at 30, so
  // nothing is refused and the end is 60. Case two: 100 downs from 10, so 10 go in, 90 are refused
  // and 0 is left. Case three: 60 downs and 40 ups from 30 depend on order. Ups first give
  // 30+40-60=10 without a refusal; downs first refuse 30 and end at 40. Its two zeros are not
  // compared.
  for (const Case& c :
       {Case{100, 70, true, 60, 0}, Case{10, 100, true, 0, 90}, Case{30, 60, false, 0, 0}}) {
    const std::string thing = MakeThing("Light bulbs");
    const std::string path = "/api/v1/things/" + thing + "/quantity";
    ASSERT_EQ(Call("PUT", path, R"({"quantity":)" + std::to_string(c.start) + "}").status, 200);
    // Sized before the threads start, so each one writes its own element and no lock is needed;
    // growing the vector from the threads would be a data race.
    std::vector<int> statuses(100, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 100; ++i) {
      // i is captured by value because the loop goes on changing it while the thread runs. The
      // rest is captured by reference and outlives the threads, as they are joined within the same
      // round of the outer loop.
      threads.emplace_back([&, i] {
        // A connection for each thread, so that the requests can really overlap on the server and
        // the fixture's client is not shared between threads.
        testing::HttpClient http(server_->port());
        const std::string body = i < c.downs ? R"({"by":-1})" : R"({"by":1})";
        statuses[static_cast<size_t>(i)] = http.Json("POST", path + "/adjust", body, token_).status;
      });
    }
    // All threads must be done before the statuses are read and before the quantity is fetched, or
    // late changes would be missing from the sum.
    for (auto& t : threads) t.join();
    int refused = 0;
    for (int i = 0; i < 100; ++i) {
      const int s = statuses[static_cast<size_t>(i)];
      // The first c.downs threads send -1 and the others +1, so a 400 is accepted just for an
      // index below c.downs. Any other status, a server error under load for instance, fails here.
      EXPECT_TRUE(s == 200 || (s == 400 && i < c.downs)) << i << " " << s;
      refused += s == 400;
    }
    const int64_t end = testing::Json(Call("GET", path).body).at("quantity").as_int64();
    // Case two shows the sum that follows at work: 10 + 0 - (100 - 90) = 0. If two requests read
    // the same old quantity and both wrote, one change would be lost and the sum would be off by
    // one, even where the end depends on the order.
    EXPECT_GE(end, 0);
    // Every answered change counted once: the start plus the +1s minus the -1s that went in.
    EXPECT_EQ(end, c.start + (100 - c.downs) - (c.downs - refused)) << c.start;
    if (c.exact) {
      EXPECT_EQ(end, c.end) << c.start;
      EXPECT_EQ(refused, c.refused) << c.start;
    }
  }
}

TEST_F(FieldsTest, RunningLowListsThingsAtOrBelowTheirMinimumWithPlaceAndPicture) {
  const std::string bulbs = MakeThing("Bulbs");
  const std::string filters = MakeThing("Filters");
  const std::string soap = MakeThing("Soap");
  const std::string salt = MakeThing("Salt");
  // The picture's row is written by SQL and the test puts no file behind it. The list must turn
  // the stored /files/bulbs.jpg into the small variant's name, /files/bulbs-small.jpg.
  db_->Sql("INSERT INTO thing_image (thing_id, image) VALUES ($1, '/files/bulbs.jpg')", {bulbs});
  // One thing for each side of the rule: 1 of 2 is below the minimum, 0 of 0 is exactly at it and
  // still listed, 5 of 2 is above it, and 3 without a minimum cannot run low.
  for (const auto& [thing, body] :
       std::vector<std::pair<std::string, std::string>>{{bulbs, R"({"quantity":1,"minimum":2})"},
                                                        {filters, R"({"quantity":0,"minimum":0})"},
                                                        {soap, R"({"quantity":5,"minimum":2})"},
                                                        {salt, R"({"quantity":3})"}}) {
    ASSERT_EQ(Call("PUT", "/api/v1/things/" + thing + "/quantity", body).status, 200);
  }
  auto low = Call("GET", "/api/v1/things/low");
  ASSERT_EQ(low.status, 200) << low.body;
  EXPECT_EQ(low.body, R"({"things":[{"thing_id":)" + bulbs +
                          R"(,"quantity":1,"minimum":2,"title":"Bulbs","place_path":)"
                          R"("House / Kitchen","picture":"/files/bulbs-small.jpg"},)"
                          R"({"thing_id":)" +
                          filters +
                          R"(,"quantity":0,"minimum":0,"title":"Filters","place_path":)"
                          R"("House / Kitchen","picture":null}]})");

  // The list of quantities has no such rule: soap and salt, missing from the low list, are counted
  // here as well.
  auto all = testing::Json(Call("GET", "/api/v1/things/quantities").body).at("quantities");
  EXPECT_EQ(all.as_array().size(), 4u);
}

TEST_F(FieldsTest, FieldsAreDefinedFromPresetsOrByHandAndRefusedWithTheirReasons) {
  auto presets = testing::Json(Call("GET", "/api/v1/fields/presets").body).at("presets");
  std::vector<std::string> keys;
  for (const auto& p : presets.as_array()) keys.emplace_back(p.at("key").as_string());
  EXPECT_EQ(keys, (std::vector<std::string>{"purchase_date", "price", "warranty_until",
                                            "serial_number", "model", "manual_link"}));

  // A preset alone is enough; name, type, what it applies to and the reminder flag come from it.
  // The first field gets position 0 and the next one, sent without a position, gets 1.
  auto warranty = Call("POST", "/api/v1/fields", R"({"preset":"warranty_until"})");
  ASSERT_EQ(warranty.status, 200) << warranty.body;
  const std::string warranty_id = std::to_string(testing::Json(warranty.body).at("id").as_int64());
  EXPECT_EQ(warranty.body, R"({"id":)" + warranty_id +
                               R"(,"name":"Warranty until","type":"date","options":[],)"
                               R"("applies_to":"things","position":0,"remind":true})");
  // The spaces around the name are deliberate. Below, "colour" is refused as already existing,
  // which holds only if the name is compared without them and without regard to case.
  const std::string colour = AddField(
      R"({"name":" Colour ","type":"choice","options":["red","blue"],"applies_to":"both"})");
  EXPECT_EQ(testing::Json(Call("GET", "/api/v1/fields/" + colour).body).at("position"), 1);

  struct Case {
    std::string body;
    std::string error;
  };
  // Each body is wrong in one respect, so the answer can name one reason. Size can be used again
  // and again because no refused body leaves a field behind; the count after the loop finds just
  // the two made above.
  const std::vector<Case> refused = {
      {R"({"name":"","type":"text"})", "name: required"},
      {R"({"name":"   ","type":"text"})", "name: required"},
      {R"({"type":"text"})", "name: required"},
      {R"({"name":"colour","type":"text"})", "name: a field named \"colour\" exists"},
      {R"({"name":"Size","type":"weight"})", "type: one of text, number, date, bool, choice, link"},
      {R"({"name":"Size"})", "type: required"},
      {R"({"name":"Size","type":"choice"})", "options: a choice needs options"},
      {R"({"name":"Size","type":"choice","options":["S","S"]})", "options: \"S\" twice"},
      {R"({"name":"Size","type":"choice","options":[""]})", "options: an option is empty"},
      {R"({"name":"Size","type":"text","options":["S"]})", "options: only a choice has options"},
      {R"({"name":"Size","type":"text","remind":true})", "remind: only a date field can remind"},
      {R"({"name":"Size","type":"text","applies_to":"rooms"})",
       "applies_to: one of things, places, both"},
      {R"({"preset":"colour"})", "preset: no preset colour"},
      {R"({"name":"Size","type":"text","position":-1})", "position: between 0 and 1000000"},
  };
  for (const auto& c : refused) {
    auto r = Call("POST", "/api/v1/fields", c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.body, ErrorBody(c.error)) << c.body;
  }
  EXPECT_EQ(One("SELECT count(*) FROM field"), "2");

  // A change keeps the type; renaming onto another field's name is refused.
  const std::string path = "/api/v1/fields/" + colour;
  EXPECT_EQ(Call("PUT", path, R"({"type":"text"})").body,
            ErrorBody("type: a field keeps its type"));
  EXPECT_EQ(Call("PUT", path, R"({"name":"WARRANTY UNTIL"})").body,
            ErrorBody("name: a field named \"WARRANTY UNTIL\" exists"));
  // Changes name, position and options in one request and leaves the type out, which keeps it. The
  // field moves from position 1 to 0 and so ties with the warranty.
  auto renamed =
      Call("PUT", path, R"({"name":"Shade","position":0,"options":["red","blue","green"]})");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(testing::Json(renamed.body).at("name"), "Shade");
  // auto copies the array out of the parsed answer, which is itself gone at the end of this
  // statement.
  auto list = testing::Json(Call("GET", "/api/v1/fields").body).at("fields").as_array();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].at("name"), "Warranty until");  // position 0 both, then by id
  EXPECT_EQ(Call("PUT", "/api/v1/fields/999999", R"({"name":"x"})").status, 404);
  EXPECT_EQ(Call("DELETE", "/api/v1/fields/999999").status, 404);
}

TEST_F(FieldsTest, ValuesAreCheckedByTypeAndNothingIsStoredOnARefusal) {
  const std::string thing = MakeThing("Washing machine");
  const std::string text = AddField(R"({"preset":"serial_number"})");
  const std::string number = AddField(R"({"preset":"price"})");
  const std::string day = AddField(R"({"preset":"purchase_date"})");
  const std::string flag = AddField(R"({"name":"Insured","type":"bool"})");
  const std::string choice =
      AddField(R"({"name":"Energy class","type":"choice","options":["A","B","C"]})");
  const std::string link = AddField(R"({"preset":"manual_link"})");
  // A field for places only. It is refused on the thing further down and accepted on the kitchen,
  // so both sides of applies_to are seen with the same field.
  const std::string room = AddField(R"({"name":"Floor","type":"number","applies_to":"places"})");
  const std::string path = "/api/v1/things/" + thing + "/fields";

  // One good value for each of the six types, the ids being the keys. 2024-02-29 is a real leap
  // day, the counterpart of 2023-02-29 among the refused values.
  auto good = Call("PUT", path,
                   R"({"values":{")" + text + R"(":"SN-42 <x>",")" + number + R"(":499.9,")" + day +
                       R"(":"2024-02-29",")" + flag + R"(":true,")" + choice + R"(":"B",")" + link +
                       R"(":"https://example.org/manual.pdf"}})");
  ASSERT_EQ(good.status, 200) << good.body;
  // The yardstick for the rest of the test: after each refusal a GET must give exactly this text
  // again.
  const std::string stored = good.body;
  EXPECT_EQ(Call("GET", path).body, stored);
  EXPECT_NE(stored.find(R"(")" + text + R"(":"SN-42 \u003cx\u003e")"), std::string::npos) << stored;

  struct Case {
    std::string field, value, error;
  };
  // value is raw JSON, so a quoted entry is a string and a bare one a number. Nothing is
  // converted: 12 is no text and "12" no number. Dates need two-digit months and days, options
  // match by case ("b" is not "B"), and a link needs a host after the scheme.
  const std::vector<Case> refused = {
      {text, "12", "not a text"},
      {number, R"("12")", "not a number"},
      {day, R"("2023-02-29")", "not a date YYYY-MM-DD"},
      {day, R"("2024-2-1")", "not a date YYYY-MM-DD"},
      {day, "20240101", "not a date YYYY-MM-DD"},
      {flag, R"("yes")", "not true or false"},
      {choice, R"("D")", "not one of the options"},
      {choice, R"("b")", "not one of the options"},
      {link, "\"javascript:alert(1)\"", "not an http or https address"},
      {link, R"("ftp://example.org/x")", "not an http or https address"},
      {link, R"("example.org/manual")", "not an http or https address"},
      {link, R"("https://")", "not an http or https address"},
  };
  auto names = testing::Json(Call("GET", "/api/v1/fields").body).at("fields").as_array();
  // Refusals name a field by id and name, as in values.ID (Floor), so the expected text needs the
  // name looked up. An id not in the list gives an empty name, and the comparison then fails.
  auto name_of = [&](const std::string& id) {
    for (const auto& f : names) {
      if (std::to_string(f.at("id").as_int64()) == id) return std::string(f.at("name").as_string());
    }
    return std::string();
  };
  // In the first case the field is the text field itself, so the body names it twice, with "SN-43"
  // and then 12; the answer must still be about the 12.
  for (const auto& c : refused) {
    // A good value beside the bad one is not stored either.
    auto r = Call("PUT", path,
                  R"({"values":{")" + text + R"(":"SN-43",")" + c.field + R"(":)" + c.value + "}}");
    EXPECT_EQ(r.status, 400) << c.value;
    EXPECT_EQ(r.body, ErrorBody("values." + c.field + " (" + name_of(c.field) + "): " + c.error))
        << c.value;
    EXPECT_EQ(Call("GET", path).body, stored);
  }
  for (const auto& [body, error] : std::vector<std::pair<std::string, std::string>>{
           {R"({"values":{"999999":"x"}})", "values.999999: no such field"},
           {R"({"values":{"abc":"x"}})", "values.abc: not a field id"},
           {R"({"values":[]})", "values: not an object"},
           {R"({})", "values: required"},
           {R"({"values":{")" + room + R"(":2}})",
            "values." + room + " (Floor): the field applies to places only"}}) {
    auto r = Call("PUT", path, body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.body, ErrorBody(error)) << body;
  }
  EXPECT_EQ(Call("GET", path).body, stored);

  // A place takes the fields for places; null removes a value and keeps the others.
  auto place =
      Call("PUT", "/api/v1/places/" + kitchen_ + "/fields", R"({"values":{")" + room + R"(":2}})");
  EXPECT_EQ(place.body, R"({"values":{")" + room + R"(":2}})");
  // The thing held six values; with the flag set to null five are left, though the request
  // mentions none of them.
  auto removed = Call("PUT", path, R"({"values":{")" + flag + R"(":null}})");
  EXPECT_EQ(testing::Json(removed.body).at("values").as_object().size(), 5u);
  EXPECT_EQ(
      Call("PUT", "/api/v1/things/999999/fields", R"({"values":{")" + text + R"(":"x"}})").status,
      404);
  EXPECT_EQ(Call("GET", "/api/v1/things/999999/fields").status, 404);
  EXPECT_EQ(Call("GET", "/api/v1/places/999999/fields").status, 404);

  // The deletion says first how many values go, then removes them.
  EXPECT_EQ(testing::Json(Call("GET", "/api/v1/fields/" + text).body).at("values"), 1);
  // Counts the values that went with the field: here the washing machine's serial number.
  EXPECT_EQ(Call("DELETE", "/api/v1/fields/" + text).body, R"({"removed":1})");
  EXPECT_EQ(One("SELECT count(*) FROM thing_field_value WHERE field_id = $1", {text}), "0");
}

// The test sends no reminder of its own; writing the value creates it. 07:00Z is 9 in the morning
// in Berlin, which is two hours ahead of UTC in June, so the time is taken from the zone sent with
// the request. The note is the field's name.
TEST_F(FieldsTest, ARemindDateSetsTheThingsReminderOnTheRequestsWallClock) {
  const std::string thing = MakeThing("Dishwasher");
  const std::string warranty = AddField(R"({"preset":"warranty_until"})");
  auto r = Call("PUT", "/api/v1/things/" + thing + "/fields",
                R"({"values":{")" + warranty + R"(":"2031-06-30"}})", "Europe/Berlin");
  ASSERT_EQ(r.status, 200) << r.body;
  auto reminder = testing::Json(Call("GET", "/api/v1/things/" + thing + "/reminder").body);
  EXPECT_EQ(reminder.at("date"), "2031-06-30T07:00:00Z");
  EXPECT_EQ(reminder.at("note"), "Warranty until");
  EXPECT_EQ(reminder.at("zone"), "Europe/Berlin");
}

TEST_F(FieldsTest, FindReachesFieldTextsRankedWithDescriptions) {
  const std::string washer = MakeThing("Washing machine");
  const std::string manual = MakeThing("Zanussi manual");
  // Gives the washer "Zanussi" in its description beside the model text set below. It matches in
  // two ways and must still be one hit, which the size check of the second search shows.
  db_->Sql("UPDATE thing SET description = 'for the Zanussi washer' WHERE id = $1", {washer});
  const std::string model = AddField(R"({"preset":"model"})");
  ASSERT_EQ(Call("PUT", "/api/v1/things/" + washer + "/fields",
                 R"({"values":{")" + model + R"(":"Zanussi ZWF 81463"}})")
                .status,
            200);
  const std::string other = MakeThing("Dryer");
  ASSERT_EQ(Call("PUT", "/api/v1/things/" + other + "/fields",
                 R"({"values":{")" + model + R"(":"ZWF81463"}})")
                .status,
            200);

  auto hits = testing::Json(Call("GET", "/api/v1/find?q=zwf").body).at("hits").as_array();
  ASSERT_EQ(hits.size(), 2u) << json::serialize(hits);
  // "ZWF" a word of the washer's model, the beginning of the dryer's.
  EXPECT_EQ(std::to_string(hits[0].at("id").as_int64()), washer);
  EXPECT_EQ(hits[0].at("match").at("field"), "field");
  EXPECT_EQ(hits[0].at("match").at("text"), "Zanussi ZWF 81463");
  EXPECT_EQ(std::to_string(hits[1].at("id").as_int64()), other);
  EXPECT_EQ(hits[1].at("match").at("text"), "ZWF81463");

  // A title outranks a description and a field text of the same strength.
  hits = testing::Json(Call("GET", "/api/v1/find?q=zanussi").body).at("hits").as_array();
  ASSERT_EQ(hits.size(), 2u) << json::serialize(hits);
  EXPECT_EQ(std::to_string(hits[0].at("id").as_int64()), manual);
  EXPECT_EQ(std::to_string(hits[1].at("id").as_int64()), washer);

  // Removed, the words go from the words table too.
  ASSERT_EQ(
      Call("PUT", "/api/v1/things/" + other + "/fields", R"({"values":{")" + model + R"(":null}})")
          .status,
      200);
  EXPECT_EQ(One("SELECT count(*) FROM find_word WHERE word = 'zwf81463'"), "0");
}

TEST_F(FieldsTest, TrashKeepsQuantityAndValuesAndRestoresThem) {
  const std::string thing = MakeThing("Filters");
  const std::string serial = AddField(R"({"preset":"serial_number"})");
  // Applies to both, so one field holds a value on the thing and another on the kitchen, and the
  // trash has to keep the two apart: 1 and 0.
  const std::string floor = AddField(R"({"name":"Floor","type":"number","applies_to":"both"})");
  ASSERT_EQ(
      Call("PUT", "/api/v1/things/" + thing + "/quantity", R"({"quantity":2,"minimum":3})").status,
      200);
  ASSERT_EQ(Call("PUT", "/api/v1/things/" + thing + "/fields",
                 R"({"values":{")" + serial + R"(":"F-1",")" + floor + R"(":1}})")
                .status,
            200);
  ASSERT_EQ(
      Call("PUT", "/api/v1/places/" + kitchen_ + "/fields", R"({"values":{")" + floor + R"(":0}})")
          .status,
      200);
  const std::string values = Call("GET", "/api/v1/things/" + thing + "/fields").body;

  // Deleting the kitchen takes the thing in it along. The rows leave the quantity and value
  // tables, and the thing, with 2 of 3, drops off the low list.
  ASSERT_EQ(Call("DELETE", "/api/v1/places/" + kitchen_).status, 200);
  EXPECT_EQ(One("SELECT count(*) FROM thing_quantity"), "0");
  EXPECT_EQ(One("SELECT (SELECT count(*) FROM thing_field_value) + "
                "(SELECT count(*) FROM place_field_value)"),
            "0");
  EXPECT_EQ(Call("GET", "/api/v1/things/low").body, R"({"things":[]})");

  // A field deleted meanwhile stays gone; the others come back.
  ASSERT_EQ(Call("DELETE", "/api/v1/fields/" + serial).body, R"({"removed":0})");
  // One record holds the kitchen together with the thing; restoring it brings both back with their
  // values.
  const std::string record = One("SELECT id FROM trash");
  auto restored = Call("POST", "/api/v1/trash/" + record + "/restore");
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(Call("GET", "/api/v1/things/" + thing + "/quantity").body,
            R"({"thing_id":)" + thing + R"(,"quantity":2,"minimum":3})");
  EXPECT_EQ(Call("GET", "/api/v1/things/" + thing + "/fields").body,
            R"({"values":{")" + floor + R"(":1}})");
  EXPECT_EQ(Call("GET", "/api/v1/places/" + kitchen_ + "/fields").body,
            R"({"values":{")" + floor + R"(":0}})");
  EXPECT_NE(values, "");
}

TEST_F(FieldsTest, TheExportCarriesTheQuantityAndAColumnPerFieldOfThings) {
  const std::string jam = MakeThing("Jam");
  const std::string tea = MakeThing("Tea");
  // Price is created first but at position 2, and Best before later at position 1. The columns
  // must follow the position, so Best before stands left of Price; Floor belongs to places and
  // gets no column.
  const std::string price = AddField(R"({"preset":"price","position":2})");
  AddField(R"({"name":"Floor","type":"number","applies_to":"places"})");
  const std::string best = AddField(R"({"name":"Best before","type":"date","position":1})");
  ASSERT_EQ(
      Call("PUT", "/api/v1/things/" + jam + "/quantity", R"({"quantity":4,"minimum":1})").status,
      200);
  ASSERT_EQ(Call("PUT", "/api/v1/things/" + jam + "/fields",
                 R"({"values":{")" + price + R"(":2.5,")" + best + R"(":"2031-01-01"}})")
                .status,
            200);
  auto csv = Call("GET", "/api/v1/export/things.csv");
  ASSERT_EQ(csv.status, 200);
  EXPECT_NE(csv.body.find(",reminder_note,quantity,minimum,Best before,Price\r\n"),
            std::string::npos)
      << csv.body;
  EXPECT_NE(csv.body.find(",4,1,2031-01-01,2.5\r\n" + tea + ",Tea,"), std::string::npos)
      << csv.body;
  // The search starts at Tea's own line, so Jam's line cannot satisfy it. Four commas before the
  // line end are four empty cells: quantity, minimum and the two fields. Without a line for Tea
  // the inner find gives npos and the check fails.
  EXPECT_NE(csv.body.find(",,,,\r\n", csv.body.find("\r\n" + tea + ",Tea,")), std::string::npos)
      << csv.body;
}

TEST_F(FieldsTest, NumberDateAndChoiceValuesFilterThings) {
  const std::string cheap = MakeThing("Kettle");
  const std::string dear = MakeThing("Dishwasher");
  MakeThing("Spoon");
  const std::string price = AddField(R"({"preset":"price"})");
  const std::string bought = AddField(R"({"preset":"purchase_date"})");
  const std::string colour =
      AddField(R"({"name":"Colour","type":"choice","options":["red","white"]})");
  const std::string floor = AddField(R"({"name":"Floor","type":"number","applies_to":"places"})");
  // The strings begin in the middle of the JSON: the loop puts {"values":{" and the price's id
  // before them and the outer brace after them, so Kettle's price key is completed by ":25.
  for (const auto& [thing, values] : std::vector<std::pair<std::string, std::string>>{
           {cheap, R"(":25,")" + bought + R"(":"2023-05-01",")" + colour + R"(":"red"})"},
           {dear, R"(":499.5,")" + bought + R"(":"2024-11-20",")" + colour + R"(":"white"})"}}) {
    ASSERT_EQ(
        Call("PUT", "/api/v1/things/" + thing + "/fields", R"({"values":{")" + price + values + "}")
            .status,
        200);
  }
  auto ids = [&](const std::string& target) {
    auto r = Call("GET", target);
    EXPECT_EQ(r.status, 200) << target << " " << r.body;
    std::vector<std::string> out;
    // Kept in a variable because the loop refers into it; looping over a temporary's array would
    // leave the references dangling. The same goes for red and hit below.
    const json::value answer = testing::Json(r.body);
    for (const auto& hit : answer.at("things").as_array()) {
      out.push_back(std::to_string(hit.at("thing_id").as_int64()));
    }
    return out;
  };
  using Ids = std::vector<std::string>;
  const std::string f = "/api/v1/fields/";
  // By value; the spoon holds none.
  EXPECT_EQ(ids(f + price + "/things"), (Ids{cheap, dear}));
  EXPECT_EQ(ids(f + price + "/things?from=100"), (Ids{dear}));
  // Both ends belong to the range, so 25 to 25 finds the kettle at 25, while an upper end of 24.99
  // finds nothing.
  EXPECT_EQ(ids(f + price + "/things?from=25&to=25"), (Ids{cheap}));
  EXPECT_EQ(ids(f + price + "/things?to=24.99"), (Ids{}));
  EXPECT_EQ(ids(f + price + "/things?value=499.5"), (Ids{dear}));
  EXPECT_EQ(ids(f + bought + "/things?from=2024-01-01"), (Ids{dear}));
  EXPECT_EQ(ids(f + bought + "/things?to=2023-12-31"), (Ids{cheap}));
  EXPECT_EQ(ids(f + colour + "/things?value=white"), (Ids{dear}));

  const json::value red = testing::Json(Call("GET", f + colour + "/things?value=red").body);
  const json::value& hit = red.at("things").at(0);
  EXPECT_EQ(json::serialize(hit), R"({"thing_id":)" + cheap +
                                      R"(,"title":"Kettle","place_path":"House / Kitchen",)"
                                      R"("picture":null,"value":"red"})");

  // Bounds and values are checked against the field's type before anything is searched. A range on
  // a choice, a range together with a value, and a field of places are refused with a reason, not
  // answered with an empty list.
  for (const auto& [target, error] : std::vector<std::pair<std::string, std::string>>{
           {f + price + "/things?from=cheap", "from: not a number"},
           {f + bought + "/things?to=2023-13-01", "to: not a date YYYY-MM-DD"},
           {f + colour + "/things?value=blue", "value: not one of the options"},
           {f + colour + "/things?from=a", "from, to: only numbers and dates have a range"},
           {f + price + "/things?from=1&value=2", "value: either a range or a value"},
           {f + floor + "/things", "field: Floor is a field of places"}}) {
    auto r = Call("GET", target);
    EXPECT_EQ(r.status, 400) << target;
    EXPECT_EQ(r.body, ErrorBody(error)) << target;
  }
  EXPECT_EQ(Call("GET", "/api/v1/fields/999999/things").status, 404);
}

}  // namespace
}  // namespace cubbyhold
