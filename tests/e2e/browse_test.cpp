// Browsing routes against the real binary and a scratch PostgreSQL database: a tag's things and
// the counts of tags and places, the move of several things at once, and the deletion of a place
// that keeps its contents, with their races.

#include <gtest/gtest.h>

#include <barrier>
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "internal/models/small_picture.h"
#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/suite.h"
#include "tests/support/token.h"

namespace {

namespace t = cubbyhold::testing;
namespace json = boost::json;
namespace fs = std::filesystem;

// Tests the browsing, moving and deleting routes by writing rows and picture files directly,
// sending requests to a running server, and comparing the answers with the database and the disk.
// The static helpers build on the database that the suite shares, while each test object has its
// own HTTP client and token. Rows go straight into the database so that a test can choose creation
// times and places exactly. Two of the tests send competing requests from two threads and accept
// either order, provided that the final rows agree with the statuses returned.
class BrowseTest : public t::ServerSuite<BrowseTest> {
 protected:
  static std::string Thing(const std::string& title, const std::string& place,
                           const std::string& created = "2024-01-01 00:00:00+00") {
    // The same time fills created_at and updated_at, so the newest and changed orders agree until
    // a test updates one of them.
    const std::string id =
        One("INSERT INTO thing (title, created_at, updated_at) VALUES ($1, $2, $2) RETURNING id",
            {title, created});
    db_->Sql("INSERT INTO place_thing (place_id, thing_id) VALUES ($1, $2)", {place, id});
    return id;
  }
  static std::string Tag(const std::string& title) { return MakeTag(title, "#2a7"); }
  // A photograph row with its file and small picture.
  static std::string Photograph(const std::string& table, const std::string& owner_column,
                                const std::string& owner, const std::string& name) {
    const std::string image = "/files/" + name;
    // Both streams are temporaries that close at the end of their statements, so the files are
    // complete before a request can move them.
    std::ofstream(File(image), std::ios::binary) << "photograph " << name;
    std::ofstream(File(cubbyhold::models::SmallPictureName(image)), std::ios::binary)
        << "small " << name;
    // Table and column names cannot be bound as parameters, so they are joined into the text; the
    // callers here pass literals.
    db_->Sql("INSERT INTO " + table + " (" + owner_column + ", image) VALUES ($1, $2)",
             {owner, image});
    return image;
  }
  // Where each thing is, as "thing:place" rows by thing.
  static std::vector<std::string> Links() {
    std::vector<std::string> out;
    // The fixed order lets two snapshots be compared as whole vectors.
    for (const auto& row :
         db_->Sql("SELECT thing_id || ':' || place_id FROM place_thing ORDER BY thing_id")) {
      out.push_back(*row.at(0));
    }
    return out;
  }

  // The list is taken by value so that the token and time zone can be added after the caller's own
  // headers, such as Accept-Language.
  t::Response Get(const std::string& target, t::HeaderList headers = {}) {
    headers.push_back(t::Bearer(token_));
    headers.emplace_back("Timezone", "UTC");
    return http_.Get(target, std::move(headers));
  }
  t::Response Send(const std::string& method, const std::string& target,
                   const std::string& body = "{}") {
    return http_.Json(method, target, body, token_, {{"Timezone", "UTC"}});
  }
  static std::vector<std::string> Titles(const t::Response& r) {
    std::vector<std::string> titles;
    // The parsed value needs a name: the loop walks an array inside it, which must outlive the
    // range expression.
    const auto body = t::Json(r.body);
    for (const auto& thing : body.at("things").as_array()) {
      titles.emplace_back(thing.at("title").as_string());
    }
    return titles;
  }
  static std::string Ids(const std::vector<std::string>& ids) {
    std::string out = "[";
    // A comma goes in only once something follows the bracket: for 7 and 9 the text grows from "["
    // to "[7" to "[7,9", and no ids at all give "[]".
    for (const auto& id : ids) out += (out.size() > 1 ? "," : "") + id;
    return out + "]";
  }

  // The client takes the port while the test object is being built, so the suite must have started
  // the server by then.
  t::HttpClient http_{server_->port()};
  std::string token_ = t::TokenFor("tester");
};

TEST_F(BrowseTest, TagThingsInEveryOrderAndPage) {
  const std::string house = MakePlace("House");
  const std::string kitchen = MakePlace("Kitchen", house);
  const std::string drawer = MakePlace("Drawer", kitchen);
  const std::string camping = Tag("camping");
  const std::string other = Tag("other");
  // Titles that byte order sorts wrongly: "Ё" after "Я", lower case after upper case.
  const std::vector<std::pair<std::string, std::string>> titled = {
      {"Яблоки", "2024-01-05 00:00:00+00"},     {"Ёлочные игрушки", "2024-01-02 00:00:00+00"},
      {"банки", "2024-01-04 00:00:00+00"},      {"Антресоль", "2024-01-03 00:00:00+00"},
      {"zebra tent", "2024-01-06 00:00:00+00"}, {"Apple crate", "2024-01-01 00:00:00+00"}};
  std::map<std::string, std::string> id;
  for (const auto& [title, created] : titled) {
    id[title] = Thing(title, drawer, created);
    Attach(id[title], camping);
  }
  // This thing carries a different tag, so it must appear in neither the titles nor the total for
  // camping.
  Attach(Thing("untagged", house), other);
  // Created on 4 January but changed in 2025, this thing comes third under newest and first under
  // changed, which tells the two orders apart.
  db_->Sql("UPDATE thing SET updated_at = '2025-01-01 00:00:00+00' WHERE id = $1", {id["банки"]});
  // Only this thing has a reminder, so it leads the reminder order. The next one expected,
  // "Яблоки", is the first thing inserted and is neither the newest nor the first by title among
  // the rest.
  db_->Sql("INSERT INTO thing_notification (thing_id, notification_date) VALUES ($1, $2)",
           {id["Антресоль"], "2024-06-01 10:00:00+00"});
  const std::string image = Photograph("thing_image", "thing_id", id["Яблоки"], "apples.jpg");

  struct Case {
    std::string query;
    std::vector<std::string> titles;
  };
  // An empty query gives the title order with Latin titles first, and lang=ru puts the Cyrillic
  // ones first. Limit and offset cut the sorted list: in Russian order, offset 2 skips "Антресоль"
  // and "банки", leaving the last two Cyrillic titles before the Latin ones. Offset 6 is just past
  // the six things and gives an empty page, not an error.
  const std::vector<Case> cases = {
      {"", {"Apple crate", "zebra tent", "Антресоль", "банки", "Ёлочные игрушки", "Яблоки"}},
      {"?sort=title&lang=ru",
       {"Антресоль", "банки", "Ёлочные игрушки", "Яблоки", "Apple crate", "zebra tent"}},
      {"?sort=newest",
       {"zebra tent", "Яблоки", "банки", "Антресоль", "Ёлочные игрушки", "Apple crate"}},
      {"?sort=changed",
       {"банки", "zebra tent", "Яблоки", "Антресоль", "Ёлочные игрушки", "Apple crate"}},
      {"?sort=reminder&limit=2", {"Антресоль", "Яблоки"}},
      {"?sort=title&lang=ru&limit=2&offset=2", {"Ёлочные игрушки", "Яблоки"}},
      {"?offset=6", {}},
  };
  for (const auto& c : cases) {
    auto r = Get("/api/v1/tags/" + camping + "/things" + c.query);
    ASSERT_EQ(r.status, 200) << c.query << " " << r.body;
    EXPECT_EQ(Titles(r), c.titles) << c.query;
    // The total counts the tag's rows and not the page, so it stays 6 even for limit=2 or the
    // empty page at offset 6.
    EXPECT_EQ(t::Json(r.body).at("total").as_int64(),
              std::stoll(One("SELECT count(*) FROM thing_tag WHERE tag_id = $1", {camping})))
        << c.query;
  }
  // Runs of digits sort by their value.
  const std::string jars = Tag("jars");
  for (const std::string title : {"Jar 10", "Jar 2", "jar 1", "Jar 2b"})
    Attach(Thing(title, house), jars);
  // Case must not decide either: in byte order the capital J would put "Jar 10" ahead of "jar 1".
  EXPECT_EQ(Titles(Get("/api/v1/tags/" + jars + "/things?sort=title")),
            (std::vector<std::string>{"jar 1", "Jar 2", "Jar 2b", "Jar 10"}));
  // The reader's language comes from Accept-Language when the query names none.
  EXPECT_EQ(Titles(Get("/api/v1/tags/" + camping + "/things?limit=1",
                       {{"Accept-Language", "ru-RU,ru;q=0.9,en;q=0.5"}})),
            std::vector<std::string>{"Антресоль"});

  // Under newest, "zebra tent" of 6 January is at index 0 and "Яблоки" of 5 January at index 1.
  // The declaration copies the element, so it outlives the parsed answer.
  auto apples = t::Json(Get("/api/v1/tags/" + camping + "/things?sort=newest&limit=2").body)
                    .at("things")
                    .at(1);
  // The path runs from the top-level place down to the one that holds the thing, and includes that
  // last place.
  EXPECT_EQ(json::serialize(apples.at("path")),
            "[{\"id\":" + house + ",\"title\":\"House\"},{\"id\":" + kitchen +
                ",\"title\":\"Kitchen\"},{\"id\":" + drawer + ",\"title\":\"Drawer\"}]");
  EXPECT_EQ(apples.at("picture").as_string(), cubbyhold::models::SmallPictureName(image));
  EXPECT_TRUE(apples.at("reminder_date").is_null());
  EXPECT_EQ(apples.at("place_id").as_int64(), std::stoll(drawer));
  auto reminded = t::Json(Get("/api/v1/tags/" + camping + "/things?sort=reminder&limit=1").body);
  EXPECT_EQ(reminded.at("things").at(0).at("reminder_date").as_string(), "2024-06-01T10:00:00Z");
  EXPECT_EQ(reminded.at("limit").as_int64(), 1);
}

TEST_F(BrowseTest, TagThingsRefuseBadQueriesAndUnknownTags) {
  const std::string tag = Tag("camping");
  struct Case {
    std::string query, text;
  };
  // Both ends of the limit range are probed from just outside, with 0 and 501. Text, a fraction
  // and a number too large for 64 bits get the same message as a value out of range.
  const std::vector<Case> cases = {
      {"limit=0", "limit: must be from 1 to 500"},
      {"limit=501", "limit: must be from 1 to 500"},
      {"limit=ten", "limit: must be from 1 to 500"},
      {"limit=99999999999999999999", "limit: must be from 1 to 500"},
      {"offset=-1", "offset: must be 0 or more"},
      {"offset=1.5", "offset: must be 0 or more"},
      {"sort=size", "sort: must be title, newest, changed or reminder"},
      {"lang=de", "lang: must be en or ru"},
  };
  for (const auto& c : cases) {
    auto r = Get("/api/v1/tags/" + tag + "/things?" + c.query);
    EXPECT_EQ(r.status, 400) << c.query;
    EXPECT_EQ(r.body, "{\"error\":\"" + c.text + "\"}") << c.query;
  }
  // An unknown tag answers 404 with an empty object, unlike the existing tag below, which has an
  // empty list.
  auto missing = Get("/api/v1/tags/987654/things");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "{}");
  // With no query, the answer also shows the defaults: a limit of 50 and an offset of 0.
  EXPECT_EQ(Get("/api/v1/tags/" + tag + "/things").body,
            "{\"things\":[],\"total\":0,\"limit\":50,\"offset\":0}");
}

TEST_F(BrowseTest, TagAndPlaceCountsMatchTheRows) {
  // These two checks must come before the first insert, as they expect a database with no tags and
  // no places.
  EXPECT_EQ(Get("/api/v1/tags/counts").body, "{\"tags\":[]}");
  EXPECT_EQ(Get("/api/v1/places/counts").body, "{\"places\":[]}");
  const std::string house = MakePlace("House");
  const std::string kitchen = MakePlace("Kitchen", house);
  const std::string drawer = MakePlace("Drawer", kitchen);
  const std::string shed = MakePlace("Shed");
  // The titles sort against the order of creation, "b-tools" being made first, so a list in id
  // order would not pass the check below.
  const std::string a = Tag("b-tools"), b = Tag("a-food"), unused = Tag("c-unused");
  for (int i = 0; i < 3; ++i) Attach(Thing("knife", drawer), b);
  Attach(Thing("pan", kitchen), b);
  const std::string saw = Thing("saw", shed);
  // The saw has two tags and must count under both: "a-food" reaches 3 knives + 1 pan + 1 saw = 5,
  // "b-tools" has 1, and the unused tag is still listed with 0.
  Attach(saw, a);
  Attach(saw, b);
  Thing("hat", house);

  auto tags = t::Json(Get("/api/v1/tags/counts").body).at("tags").as_array();
  ASSERT_EQ(tags.size(), 3u);
  std::vector<std::string> order;
  for (const auto& tag : tags) {
    order.emplace_back(tag.at("title").as_string());
    EXPECT_EQ(tag.at("things").as_int64(),
              std::stoll(One("SELECT count(*) FROM thing_tag WHERE tag_id = $1",
                             {std::to_string(tag.at("id").as_int64())})));
    EXPECT_EQ(tag.at("style").as_string(), "#2a7");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a-food", "b-tools", "c-unused"}));

  struct Expected {
    std::string place;
    int64_t things, subtree_things, subtree_places;
  };
  // Subtree things include the place's own, while subtree places leave the place itself out. The
  // house has 1 hat of its own, plus 1 pan and 3 knives below, giving 5 things, and 2 places below
  // it. The rows stand in order of creation because the loop compares by position.
  const std::vector<Expected> expected = {
      {house, 1, 5, 2}, {kitchen, 1, 4, 1}, {drawer, 3, 3, 0}, {shed, 1, 1, 0}};
  auto places = t::Json(Get("/api/v1/places/counts").body).at("places").as_array();
  ASSERT_EQ(places.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& p = places[i];
    EXPECT_EQ(std::to_string(p.at("id").as_int64()), expected[i].place);
    EXPECT_EQ(p.at("things").as_int64(), expected[i].things) << i;
    EXPECT_EQ(p.at("subtree_things").as_int64(), expected[i].subtree_things) << i;
    EXPECT_EQ(p.at("subtree_places").as_int64(), expected[i].subtree_places) << i;
    EXPECT_EQ(p.at("things").as_int64(),
              std::stoll(One("SELECT count(*) FROM place_thing WHERE place_id = $1",
                             {expected[i].place})));
  }
}

TEST_F(BrowseTest, MoveThingsAllOrNothing) {
  const std::string from = MakePlace("From");
  const std::string to = MakePlace("To", from);
  std::vector<std::string> things;
  for (int i = 0; i < 20; ++i) things.push_back(Thing("box " + std::to_string(i), from));
  const std::string a = things[0], b = things[1];
  // The ids 1 to 501 are one more than a request may name. They need not belong to real things,
  // since the expected answer is about their number and not about an unknown thing.
  std::vector<std::string> many(501);
  for (int i = 0; i < 501; ++i) many[i] = std::to_string(i + 1);

  struct Case {
    std::string body, text;
  };
  // In the case with 987654 the unknown id stands between two real ones, so moving things one by
  // one until the failure would leave the first moved. A request without place_id is answered as
  // if it named place 0. Values of the wrong type get a message that starts with the request's
  // type and field.
  const std::vector<Case> cases = {
      {"{\"ids\":[],\"place_id\":" + to + "}", "ids: must name from 1 to 500 things"},
      {"{\"place_id\":" + to + "}", "ids: must name from 1 to 500 things"},
      {"{\"ids\":" + Ids(many) + ",\"place_id\":" + to + "}",
       "ids: must name from 1 to 500 things"},
      {"{\"ids\":[" + a + "," + b + "," + a + "],\"place_id\":" + to + "}",
       "ids: the thing " + a + " is named twice"},
      {"{\"ids\":[" + a + ",987654," + b + "],\"place_id\":" + to + "}",
       "ids: there is no thing 987654"},
      {"{\"ids\":[" + a + "," + b + "],\"place_id\":987654}", "place_id: there is no place 987654"},
      {"{\"ids\":[" + a + "]}", "place_id: there is no place 0"},
      {"{\"ids\":\"" + a + "\",\"place_id\":" + to + "}",
       "MoveThingsRequest.ids: must be an array of ids"},
      {"{\"ids\":[1.5],\"place_id\":" + to + "}", "MoveThingsRequest.ids: must be an array of ids"},
  };
  // Each refused request is checked against this snapshot, so a partial move shows up even when
  // the status and text are right.
  const auto before = Links();
  for (const auto& c : cases) {
    auto r = Send("POST", "/api/v1/things/move", c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.body, "{\"error\":\"" + c.text + "\"}") << c.body;
    EXPECT_EQ(Links(), before) << c.body;
  }

  auto moved =
      Send("POST", "/api/v1/things/move", "{\"ids\":" + Ids(things) + ",\"place_id\":" + to + "}");
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(moved.body, "{\"moved\":20,\"place_id\":" + to + "}");
  EXPECT_EQ(One("SELECT count(*) FROM place_thing WHERE place_id = $1", {to}), "20");
  // Moving them again where they are changes nothing and still answers.
  const std::string stamp = One("SELECT max(updated_at)::text FROM place_thing");
  // The stamp is the latest change over all links, so rewriting even this one link with a new time
  // would raise it.
  auto again = Send("POST", "/api/v1/things/move", "{\"ids\":[" + a + "],\"place_id\":" + to + "}");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(One("SELECT max(updated_at)::text FROM place_thing"), stamp);
}

// A move into a place races its deletion: either the move comes first and the things go with
// the place, or the deletion does and the move finds no place. Never a half.
TEST_F(BrowseTest, MoveThingsRacesTheDeletionOfTheTarget) {
  constexpr int kRuns = 200;
  const std::string home = MakePlace("Home");
  // These counts are kept across runs because home gathers the things of the runs where the
  // deletion came first.
  int moved_first = 0, deleted_first = 0;
  for (int run = 0; run < kRuns; ++run) {
    const std::string target = MakePlace("target", home);
    std::vector<std::string> things;
    for (int i = 0; i < 3; ++i) things.push_back(Thing("t", home));
    int move_status = 0, delete_status = 0;
    // Each thread builds its client, and the mover its body, before waiting here, so that only the
    // requests themselves compete.
    std::barrier start(2);
    std::thread mover([&] {
      t::HttpClient client(server_->port(), std::chrono::seconds(60));
      const std::string body = "{\"ids\":" + Ids(things) + ",\"place_id\":" + target + "}";
      start.arrive_and_wait();
      move_status = client.Json("POST", "/api/v1/things/move", body, token_).status;
    });
    std::thread deleter([&] {
      t::HttpClient client(server_->port(), std::chrono::seconds(60));
      start.arrive_and_wait();
      delete_status = client.Json("DELETE", "/api/v1/places/" + target, "", token_).status;
    });
    // Both threads write to locals of this run through references, so they must be joined before
    // the statuses are read and before those locals go away.
    mover.join();
    deleter.join();
    // The deletion must succeed in either order; only the move may be refused.
    ASSERT_EQ(delete_status, 200) << "run " << run;
    // The three ids are sent as one PostgreSQL array literal, such as {4,5,6}, and cast to
    // bigint[].
    const std::string left = One("SELECT count(*) FROM thing WHERE id = ANY($1::bigint[])",
                                 {"{" + things[0] + "," + things[1] + "," + things[2] + "}"});
    // A successful move means that the things were already in the target when it was deleted, so
    // none of the three may remain.
    if (move_status == 200) {
      ++moved_first;
      EXPECT_EQ(left, "0") << "run " << run;
    } else {
      ASSERT_EQ(move_status, 400) << "run " << run;
      ++deleted_first;
      // Each run adds 3 things to home, and each run won by the move takes 3 away. In the third
      // run (run is 2), with one earlier win for the move, that is 3 * 3 - 3 * 1 = 6.
      EXPECT_EQ(One("SELECT count(*) FROM place_thing WHERE place_id = $1", {home}),
                std::to_string(3 * (run + 1) - 3 * moved_first))
          << "run " << run;
    }
    // Looks for links whose place no longer exists, which a move slipping in during the deletion
    // could leave behind.
    EXPECT_EQ(One("SELECT count(*) FROM place_thing pt LEFT JOIN place p ON p.id = pt.place_id "
                  "WHERE p.id IS NULL"),
              "0");
  }
  EXPECT_EQ(moved_first + deleted_first, kRuns);
  // The split depends on timing, so it is printed for the reader and not checked; a run may fall
  // entirely to one side.
  std::cout << "move first " << moved_first << ", deletion first " << deleted_first << "\n";
}

TEST_F(BrowseTest, DeleteKeepingContentsMovesThemUp) {
  const std::string house = MakePlace("House");
  const std::string box = MakePlace("Box", house);
  const std::string inner = MakePlace("Inner", box);
  const std::string deep = MakePlace("Deep", inner);
  const std::string kept = Thing("kept", box);
  const std::string kept2 = Thing("kept too", box);
  const std::string below = Thing("below", inner);
  const std::string own = Photograph("place_image", "place_id", box, "box-photo.jpg");
  const std::string thing_photo = Photograph("thing_image", "thing_id", kept, "kept.jpg");

  auto r = Send("DELETE", "/api/v1/places/" + box + "/keeping-contents", "");
  ASSERT_EQ(r.status, 200) << r.body;
  // Only direct contents are counted: the two things in the box and the place Inner. Deep and the
  // thing below travel with Inner and keep their own links.
  EXPECT_EQ(r.body, "{\"parent_id\":" + house + ",\"moved_things\":2,\"moved_places\":1}");
  EXPECT_EQ(One("SELECT count(*) FROM place WHERE id = $1", {box}), "0");
  EXPECT_EQ(One("SELECT parent_id FROM place WHERE id = $1", {inner}), house);
  EXPECT_EQ(One("SELECT parent_id FROM place WHERE id = $1", {deep}), inner);
  for (const auto& thing : {kept, kept2}) {
    EXPECT_EQ(One("SELECT place_id FROM place_thing WHERE thing_id = $1", {thing}), house);
  }
  EXPECT_EQ(One("SELECT place_id FROM place_thing WHERE thing_id = $1", {below}), inner);
  // The place's own photograph goes with it, into the trash; the things keep theirs.
  EXPECT_EQ(One("SELECT count(*) FROM place_image WHERE place_id = $1", {box}), "0");
  EXPECT_FALSE(fs::exists(File(own)));
  EXPECT_TRUE(fs::exists(File(thing_photo)));
  EXPECT_EQ(One("SELECT count(*) FROM thing_image WHERE thing_id = $1", {kept}), "1");
  // The record is found by the kind and id of the deleted place, since its own id is needed for
  // the trash directory and the restore route.
  const std::string record =
      One("SELECT id FROM trash WHERE kind = 'place' AND item_id = $1", {box});
  EXPECT_TRUE(fs::exists(server_->public_dir() / "files" / ".trash" / record / "box-photo.jpg"));
  // The trash keeps the place itself and its photograph: restored, it comes back empty where it
  // was, and its contents stay where they went.
  auto restored = Send("POST", "/api/v1/trash/" + record + "/restore");
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(One("SELECT parent_id FROM place WHERE id = $1", {box}), house);
  EXPECT_EQ(One("SELECT count(*) FROM place_image WHERE place_id = $1", {box}), "1");
  EXPECT_TRUE(fs::exists(File(own)));
  EXPECT_EQ(One("SELECT count(*) FROM place_thing WHERE place_id = $1", {box}), "0");
  EXPECT_EQ(One("SELECT parent_id FROM place WHERE id = $1", {inner}), house);
  // Deletes the restored box again, now that it is empty, so that the last case below can expect
  // 404 for a place already gone.
  ASSERT_EQ(Send("DELETE", "/api/v1/places/" + box + "/keeping-contents", "").status, 200);

  struct Case {
    std::string place;
    int status;
    std::string body;
  };
  // One top-level place holds only a thing and the other only a place, so each kind of content is
  // shown to be enough for a refusal. The empty one has nothing to hand up and can go, with a null
  // parent in the answer.
  const std::string top_things = MakePlace("Garage");
  Thing("car", top_things);
  const std::string top_places = MakePlace("Attic");
  MakePlace("Corner", top_places);
  const std::string top_empty = MakePlace("Empty");
  const std::string refused =
      "{\"error\":\"a top-level place that holds things or places cannot keep its contents: "
      "there is no place above it to take them\"}";
  const std::vector<Case> cases = {
      {top_things, 400, refused},
      {top_places, 400, refused},
      {top_empty, 200, "{\"parent_id\":null,\"moved_things\":0,\"moved_places\":0}"},
      {"987654", 404, "{}"},
      {box, 404, "{}"},
  };
  for (const auto& c : cases) {
    auto answer = Send("DELETE", "/api/v1/places/" + c.place + "/keeping-contents", "");
    EXPECT_EQ(answer.status, c.status) << c.place;
    EXPECT_EQ(answer.body, c.body) << c.place;
  }
  // A refusal must leave things as they were: both places remain, and the car is still in its
  // garage.
  EXPECT_EQ(One("SELECT count(*) FROM place WHERE id IN ($1, $2)", {top_things, top_places}), "2");
  EXPECT_EQ(One("SELECT count(*) FROM place_thing WHERE place_id = $1", {top_things}), "1");
}

// A move into a place races the deletion that keeps its contents: whichever comes first, the
// things end up in a place that exists, all together.
TEST_F(BrowseTest, DeleteKeepingContentsRacesAMoveIntoThePlace) {
  constexpr int kRuns = 100;
  const std::string home = MakePlace("Home");
  // The things start here and not in home, so where they end up tells which request came first:
  // home after a successful move, this place after a refused one.
  const std::string elsewhere = MakePlace("Elsewhere");
  int moved_first = 0;
  for (int run = 0; run < kRuns; ++run) {
    const std::string box = MakePlace("box", home);
    // The child gives the deletion something to lift in each run, even when the things arrive too
    // late.
    const std::string child = MakePlace("child", box);
    std::vector<std::string> things;
    for (int i = 0; i < 3; ++i) things.push_back(Thing("t", elsewhere));
    int move_status = 0, delete_status = 0;
    std::barrier start(2);
    std::thread mover([&] {
      t::HttpClient client(server_->port(), std::chrono::seconds(60));
      const std::string body = "{\"ids\":" + Ids(things) + ",\"place_id\":" + box + "}";
      start.arrive_and_wait();
      move_status = client.Json("POST", "/api/v1/things/move", body, token_).status;
    });
    std::thread deleter([&] {
      t::HttpClient client(server_->port(), std::chrono::seconds(60));
      start.arrive_and_wait();
      delete_status =
          client.Json("DELETE", "/api/v1/places/" + box + "/keeping-contents", "", token_).status;
    });
    mover.join();
    deleter.join();
    ASSERT_EQ(delete_status, 200) << "run " << run;
    // If the move came first, the things were in the box and were lifted to its parent, home.
    // Otherwise the box was already gone and they never left their starting place.
    const std::string expected = move_status == 200 ? home : elsewhere;
    if (move_status == 200) {
      ++moved_first;
    } else {
      ASSERT_EQ(move_status, 400) << "run " << run;
    }
    // Each thing is checked by itself, so a group split between the two places fails.
    for (const auto& thing : things) {
      EXPECT_EQ(One("SELECT place_id FROM place_thing WHERE thing_id = $1", {thing}), expected)
          << "run " << run;
    }
    // The child's new parent does not depend on who won, because the deletion lifts it in both
    // cases.
    EXPECT_EQ(One("SELECT parent_id FROM place WHERE id = $1", {child}), home);
  }
  std::cout << "move first " << moved_first << " of " << kRuns << "\n";
}

}  // namespace
