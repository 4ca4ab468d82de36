// The thing routes against the real binary and a scratch PostgreSQL database.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/suite.h"
#include "tests/support/token.h"

namespace {

namespace t = cubbyhold::testing;
namespace json = boost::json;

// Exercises reading, searching, listing, adding and updating things over HTTP against a real
// database. Tests plant places, things and tags with SQL at chosen times, call a route, and
// compare the answer with JSON built by the helpers or query the tables for what was stored. The
// chosen times matter twice: they decide the newest-first order of lists, and they let a test see
// whether an update touched a row. Expected texts depend on key order, so the JSON helpers and the
// server's output have to change together.
class ThingsTest : public t::ServerSuite<ThingsTest> {
 protected:
  static int64_t Id(const t::SqlRows& rows) { return std::stoll(*rows.at(0).at(0)); }

  // Without a parent the parameter is nullopt and the place is stored with a NULL parent, as the
  // root of its own tree.
  static int64_t AddPlace(const std::string& title, std::optional<int64_t> parent = {}) {
    t::SqlValue p = parent ? t::SqlValue(std::to_string(*parent)) : std::nullopt;
    return Id(
        db_->Sql("INSERT INTO place (title, parent_id) VALUES ($1, $2) RETURNING id", {title, p}));
  }
  // A thing in the place whose both times are the given UTC instant.
  static int64_t AddThing(int64_t place, const std::string& title, const std::string& description,
                          const std::string& time = "2024-01-01 00:00:00") {
    // The third parameter is used for both columns, so they are exactly equal, and the +00 suffix
    // makes it a UTC instant whatever the session's zone.
    const int64_t id =
        Id(db_->Sql("INSERT INTO thing (title, description, created_at, updated_at) "
                    "VALUES ($1, $2, $3::timestamptz, $3::timestamptz) RETURNING id",
                    {title, description, time + "+00"}));
    // A thing's place is kept in a link table and not in the thing's row, so this second insert is
    // needed before the thing belongs anywhere.
    db_->Sql("INSERT INTO place_thing (place_id, thing_id) VALUES ($1, $2)",
             {std::to_string(place), std::to_string(id)});
    return id;
  }
  // The style and the default time match what the Tag helper expects; a tag made with another time
  // cannot be compared through it.
  static int64_t AddTag(const std::string& title, const std::string& time = "2024-02-01 00:00:00") {
    return Id(
        db_->Sql("INSERT INTO tag (title, style, created_at, updated_at) "
                 "VALUES ($1, 'red', $2::timestamptz, $2::timestamptz) RETURNING id",
                 {title, time + "+00"}));
  }
  static void Link(int64_t thing, int64_t tag) {
    db_->Sql("INSERT INTO thing_tag (thing_id, tag_id) VALUES ($1, $2)",
             {std::to_string(thing), std::to_string(tag)});
  }
  static std::string Scalar(const std::string& sql, std::vector<t::SqlValue> params = {}) {
    auto rows = db_->Sql(sql, std::move(params));
    return rows.empty() ? "<none>" : rows.at(0).at(0).value_or("<null>");
  }

  // The Timezone header decides how times are written in the answer; UTC makes them equal to the
  // planted ones.
  t::Response Get(const std::string& target, const std::string& zone = "UTC") {
    return http_.Get(target, {t::Bearer(token_), {"Timezone", zone}});
  }
  t::Response Send(const std::string& method, const std::string& target, const std::string& body) {
    return http_.Json(method, target, body, token_, {{"Timezone", "UTC"}});
  }

  // Returns an object and not text so that a test can append a "tags" key, which lands last
  // because Boost.JSON keeps insertion order.
  static json::object Thing(int64_t id, int64_t place, const std::string& title,
                            const std::string& description, const std::string& created,
                            const std::string& updated) {
    return {{"id", id},
            {"place_id", place},
            {"title", title},
            {"description", description},
            {"created_at", created},
            {"updated_at", updated}};
  }
  static json::object Tag(int64_t id, const std::string& title) {
    return {{"id", id},
            {"title", title},
            {"style", "red"},
            {"created_at", "2024-02-01 00:00:00"},
            {"updated_at", "2024-02-01 00:00:00"}};
  }
  static std::string Text(const json::value& v) { return json::serialize(v); }
  // Builds the error list for missing fields in the order given, which must be the order in which
  // the server reports them.
  static std::string Required(const std::vector<std::string>& fields) {
    json::array items;
    // A braced list of pairs that each begin with a string becomes a JSON object, so one object is
    // added per field.
    for (const auto& f : fields)
      items.push_back({{"field", f}, {"tag", "required"}, {"value", ""}});
    return Text(items);
  }

  // GoogleTest builds a new fixture object for each test, so each one starts with its own client
  // and token; the server has to be running by then because its port is read here.
  t::HttpClient http_{server_->port()};
  std::string token_ = t::TokenFor("tester");
};

TEST_F(ThingsTest, GetThing) {
  const int64_t place = AddPlace("Kitchen");
  const int64_t id = AddThing(place, "Kettle", "steel <b>", "2024-01-02 03:04:05");

  auto found = Get("/api/v1/things/" + std::to_string(id));
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(found.Header("Content-Type"), "application/json");
  EXPECT_EQ(found.body, "{\"id\":" + std::to_string(id) + ",\"place_id\":" + std::to_string(place) +
                            ",\"title\":\"Kettle\",\"description\":\"steel \\u003cb\\u003e\","
                            "\"created_at\":\"2024-01-02 03:04:05\","
                            "\"updated_at\":\"2024-01-02 03:04:05\"}");

  auto tokyo = Get("/api/v1/things/" + std::to_string(id), "Asia/Tokyo");
  // Tokyo is nine hours ahead of UTC, so 03:04:05 becomes 12:04:05 on the same day.
  EXPECT_EQ(t::Json(tokyo.body).at("created_at"), "2024-01-02 12:04:05");

  // An id a thousand above the one just issued belongs to no thing.
  auto missing = Get("/api/v1/things/" + std::to_string(id + 1000));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "{}");
}

TEST_F(ThingsTest, SearchTexts) {
  const int64_t place = AddPlace("House");
  // Each thing is a day older than the one before it, so "newest first" means the order of these
  // lines: a search for "lamp" gives the desk lamp of 6 January and then the box of 5 January.
  const int64_t lamp = AddThing(place, "Desk lamp", "", "2024-01-06 00:00:00");
  const int64_t box = AddThing(place, "Box", "spare LAMPS inside", "2024-01-05 00:00:00");
  const int64_t cyrillic = AddThing(place, "Настольная лампа", "", "2024-01-04 00:00:00");
  const int64_t spaced = AddThing(place, "xa b cx", "", "2024-01-03 00:00:00");
  const int64_t abc = AddThing(place, "ABC blocks", "", "2024-01-02 00:00:00");
  const int64_t shelf = AddThing(place, "Shelf", "", "2024-01-01 00:00:00");
  Link(shelf, AddTag("lamp"));  // a tag is not searched

  // An empty list and nullopt differ: the first is a valid search that finds nothing and answers
  // 200, the second is a text the server refuses.
  struct Case {
    std::string segment;
    std::optional<std::vector<int64_t>> found;  // nullopt: 400 {}
  };
  // Segments are sent exactly as written here, already percent-encoded. Length is counted in
  // characters after decoding and trimming, and three are needed: "%20ab%20" decodes to " ab ",
  // trims to "ab" and is refused. Length is not the only rule, since "a-b" has three characters
  // and "ёжик" four, and both are refused.
  const std::vector<Case> cases = {
      {"ab", std::nullopt},
      {"%20ab%20", std::nullopt},                       // " ab ": two characters once trimmed
      {"abc", std::vector<int64_t>{abc}},               // letter case does not matter
      {"lamp", std::vector<int64_t>{lamp, box}},        // title or description, newest first
      {"%20lamp%20", std::vector<int64_t>{lamp, box}},  // trimmed before searching
      {"Desk+lamp", std::vector<int64_t>{lamp}},        // "+" is a space
      {"a+b+c", std::vector<int64_t>{spaced}},          // searched as "a b c"
      {"a-b", std::nullopt},
      {"%2B%2B%2B", std::nullopt},  // "+++": an encoded plus stays a plus
      {"a%2Bb%2Bc", std::nullopt},
      {"%D0%BB%D0%B0%D0%BC%D0%BF%D0%B0", std::vector<int64_t>{cyrillic}},  // лампа
      {"%D0%B0%D0%B1%D0%B2", std::vector<int64_t>{}},  // абв: three characters in six bytes
      {"%D0%B0%D0%B1", std::nullopt},                  // аб: two characters in four bytes
      {"%D1%91%D0%B6%D0%B8%D0%BA", std::nullopt},      // ёжик
      {"%D0%81%D0%B6%D0%B8%D0%BA", std::nullopt},      // Ёжик
      {"%FF%FEabc", std::nullopt},                     // not UTF-8
      {"%C0%B0abc", std::nullopt},                     // an overlong "0"
      {"abc%2", std::nullopt},                         // a bad escape leaves nothing
      {"abc%zz", std::nullopt},
      {"zzzqqq", std::vector<int64_t>{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.segment);
    auto r = Get("/api/v1/things/search/" + c.segment);
    // Refused searches have no list to read, so the loop goes on to the next case before parsing
    // one.
    if (!c.found) {
      EXPECT_EQ(r.status, 400);
      EXPECT_EQ(r.body, "{}");
      continue;
    }
    ASSERT_EQ(r.status, 200) << r.body;
    std::vector<int64_t> ids;
    const auto body = t::Json(r.body);
    for (const auto& thing : body.at("things").as_array()) {
      ids.push_back(thing.at("id").as_int64());
    }
    // Compared as an ordered list, so a wrong sort fails as well as a wrong match.
    EXPECT_EQ(ids, *c.found);
  }

  // No match gives an empty array, not null.
  EXPECT_EQ(Get("/api/v1/things/search/zzzqqq").body, "{\"things\":[]}");
  // The exact comparison also shows that search results have no "tags" key, unlike the listing by
  // place.
  EXPECT_EQ(Get("/api/v1/things/search/Box").body,
            Text({{"things", json::array{Thing(box, place, "Box", "spare LAMPS inside",
                                               "2024-01-05 00:00:00", "2024-01-05 00:00:00")}}}));
}

TEST_F(ThingsTest, PlaceSubtreeWithTags) {
  // The tree is House, then Workshop, then Drawer, with a thing at each level. Garage is a
  // separate root whose kettle must not appear in the listing, and Attic holds nothing.
  const int64_t root = AddPlace("House");
  const int64_t room = AddPlace("Workshop", root);
  const int64_t drawer = AddPlace("Drawer", room);
  const int64_t other = AddPlace("Garage");
  const int64_t empty = AddPlace("Attic");
  // The things are inserted as hammer, drill, saw but dated 1, 3 and 2 January, so the expected
  // order of drill, saw, hammer cannot come from the ids in either direction.
  const int64_t hammer = AddThing(root, "Hammer", "", "2024-01-01 00:00:00");
  const int64_t drill = AddThing(drawer, "Drill", "cordless", "2024-01-03 00:00:00");
  const int64_t saw = AddThing(room, "Saw", "", "2024-01-02 00:00:00");
  AddThing(other, "Kettle", "");
  const int64_t b = AddTag("b", "2024-02-01 00:00:00");
  const int64_t upper_a = AddTag("A", "2024-02-01 00:00:00");
  const int64_t a = AddTag("a", "2024-02-01 00:00:00");
  // Linked as b, A, a, while the answer is expected to sort the titles by bytes as A, a, b.
  Link(drill, b);
  Link(drill, upper_a);
  Link(drill, a);
  Link(saw, a);

  auto drill_json =
      Thing(drill, drawer, "Drill", "cordless", "2024-01-03 00:00:00", "2024-01-03 00:00:00");
  drill_json["tags"] = json::array{Tag(upper_a, "A"), Tag(a, "a"), Tag(b, "b")};
  auto saw_json = Thing(saw, room, "Saw", "", "2024-01-02 00:00:00", "2024-01-02 00:00:00");
  saw_json["tags"] = json::array{Tag(a, "a")};
  auto hammer_json =
      Thing(hammer, root, "Hammer", "", "2024-01-01 00:00:00", "2024-01-01 00:00:00");
  // A thing without tags is listed with null, not with an empty array.
  hammer_json["tags"] = nullptr;

  auto all = Get("/api/v1/things/place/" + std::to_string(root));
  EXPECT_EQ(all.status, 200);
  EXPECT_EQ(all.body, Text({{"things", json::array{drill_json, saw_json, hammer_json}}}));

  // Starting from the innermost place gives its own thing and leaves out those of the places above
  // it.
  EXPECT_EQ(Get("/api/v1/things/place/" + std::to_string(drawer)).body,
            Text({{"things", json::array{drill_json}}}));
  // An existing place with no things and an id that no place has get the same successful empty
  // answer.
  for (int64_t none : {empty, int64_t{987654}}) {
    auto r = Get("/api/v1/things/place/" + std::to_string(none));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"things\":[]}");
  }

  // Times of things and of their tags are shown in the caller's zone.
  auto tokyo = t::Json(Get("/api/v1/things/place/" + std::to_string(drawer), "Asia/Tokyo").body);
  const auto& first = tokyo.at("things").at(0);
  // Midnight UTC on 3 January is 09:00 on the same day in Tokyo; the tag's time below shifts by
  // the same nine hours.
  EXPECT_EQ(first.at("updated_at"), "2024-01-03 09:00:00");
  EXPECT_EQ(first.at("tags").at(0).at("created_at"), "2024-02-01 09:00:00");
}

TEST_F(ThingsTest, AddThing) {
  const int64_t place = AddPlace("Kitchen");
  const std::string p = std::to_string(place);

  struct Invalid {
    std::string body;
    std::vector<std::string> fields;
  };
  // A place id of 0 and an empty title count as missing. Where both fields fail, both are
  // reported, the place first.
  const std::vector<Invalid> invalid = {
      {"{}", {"AddThingRequest.PlaceID", "AddThingRequest.Title"}},
      {"{\"title\":\"Mug\"}", {"AddThingRequest.PlaceID"}},
      {"{\"place_id\":0,\"title\":\"Mug\"}", {"AddThingRequest.PlaceID"}},
      {"{\"place_id\":" + p + ",\"title\":\"\"}", {"AddThingRequest.Title"}},
  };
  for (const auto& c : invalid) {
    SCOPED_TRACE(c.body);
    auto r = Send("POST", "/api/v1/things", c.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, Required(c.fields));
  }

  auto added = Send("POST", "/api/v1/things", "{\"place_id\":" + p + ",\"title\":\"Mug\"}");
  ASSERT_EQ(added.status, 200) << added.body;
  auto body = t::Json(added.body);
  const int64_t id = body.at("id").as_int64();
  EXPECT_EQ(body.at("place_id"), place);
  EXPECT_EQ(body.at("title"), "Mug");
  // A description left out of the request comes back as the empty text.
  EXPECT_EQ(body.at("description"), "");
  // The answer alone would not show that the link was stored, so the table is read as well.
  EXPECT_EQ(Scalar("SELECT place_id FROM place_thing WHERE thing_id = $1", {std::to_string(id)}),
            p);
  EXPECT_EQ(Get("/api/v1/things/" + std::to_string(id)).body, added.body);

  // An unknown place fails the link, and the thing written before it is rolled back with it.
  auto ghost = Send("POST", "/api/v1/things", "{\"place_id\":987654,\"title\":\"Ghost\"}");
  EXPECT_EQ(ghost.status, 500);
  // The one row is the mug: neither the invalid requests nor the ghost left a thing behind.
  EXPECT_EQ(Scalar("SELECT count(*) FROM thing"), "1");
}

TEST_F(ThingsTest, UpdateThing) {
  const int64_t first = AddPlace("Kitchen");
  const int64_t second = AddPlace("Cellar");
  const int64_t id = AddThing(first, "Lamp", "desk", "2024-01-01 00:00:00");
  const std::string path = "/api/v1/things/" + std::to_string(id);
  const std::string old_time = "2024-01-01 00:00:00";
  // The rest of the body is pasted straight after the place id, so it has to begin with a comma.
  // For example, place 7 with ,"title":"X" gives {"place_id":7,"title":"X"}.
  auto put = [&](int64_t place, const std::string& rest) {
    return Send("PUT", path, "{\"place_id\":" + std::to_string(place) + rest + "}");
  };

  // A move alone leaves the thing's own update time.
  auto moved = put(second, ",\"title\":\"Lamp\",\"description\":\"desk\"");
  ASSERT_EQ(moved.status, 200) << moved.body;
  // Both times are expected to be the planted one, since a move changes the link table and not the
  // thing's own text.
  EXPECT_EQ(moved.body, Text(Thing(id, second, "Lamp", "desk", old_time, old_time)));
  EXPECT_EQ(Scalar("SELECT place_id FROM place_thing WHERE thing_id = $1", {std::to_string(id)}),
            std::to_string(second));

  // Nothing changed is still a success with the thing as it is.
  auto same = put(second, ",\"title\":\"Lamp\",\"description\":\"desk\"");
  EXPECT_EQ(same.status, 200);
  EXPECT_EQ(same.body, moved.body);

  // A failed move takes the title change of the same request with it.
  auto failed = put(987654, ",\"title\":\"Lost\",\"description\":\"desk\"");
  EXPECT_EQ(failed.status, 500);
  // Read from the database because the failed request answers with an error and not with the
  // thing.
  EXPECT_EQ(Scalar("SELECT title FROM thing WHERE id = $1", {std::to_string(id)}), "Lamp");

  // A new title moves the update time; a missing description stores the empty text.
  auto renamed = put(second, ",\"title\":\"Lamp 2\"");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  auto body = t::Json(renamed.body);
  EXPECT_EQ(body.at("title"), "Lamp 2");
  EXPECT_EQ(body.at("description"), "");
  // Renaming must not touch the creation time, and both times are compared with the planted
  // January one.
  EXPECT_EQ(json::value_to<std::string>(body.at("created_at")), old_time);
  EXPECT_NE(json::value_to<std::string>(body.at("updated_at")), old_time);
  // The comparison is made by the database against its own clock, so a difference from the clock
  // of the test process does not matter. PostgreSQL writes a true boolean as "t".
  EXPECT_EQ(Scalar("SELECT updated_at > now() - interval '1 minute' FROM thing WHERE id = $1",
                   {std::to_string(id)}),
            "t");

  // The place in this request exists, so the unknown thing is the only reason left for the
  // refusal.
  auto missing = Send("PUT", "/api/v1/things/987654",
                      "{\"place_id\":" + std::to_string(first) + ",\"title\":\"X\"}");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, "{\"error\":\"sql: no rows in result set\"}");

  // The thing exists here, so the empty body alone causes the 400, and this time the answer lists
  // the missing fields.
  auto invalid = Send("PUT", path, "{}");
  EXPECT_EQ(invalid.status, 400);
  EXPECT_EQ(invalid.body, Required({"UpdateThingRequest.PlaceID", "UpdateThingRequest.Title"}));
}

}  // namespace
