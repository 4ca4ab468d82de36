// A cycle of places written by SQL (the API never makes one): every route that walks the tree
// answers at once, and the walks down the tree list each place's contents once.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/token.h"

namespace cubbyhold {
namespace {

namespace json = boost::json;
namespace t = cubbyhold::testing;
using namespace std::chrono_literals;

// Plants four nested places in a scratch database behind a running server, closes two of them into
// a loop with a direct UPDATE, then sends a table of requests and checks each answer's status and
// time. Where a case names a key, the listed values are also compared with the expected ones,
// duplicates included. The cases share one database and run in table order, so the reads come
// first and the requests that move or delete places come last. The ids returned by the inserts
// feed the targets, the bodies and the expected values.
TEST(PlaceCycle, EveryWalkOfTheTreeAnswersAtOnce) {
  auto db = t::CreateScratchDatabase();
  t::ServerProcess server(t::DefaultConfig(db->settings()));
  const std::string token = t::TokenFor("cycle-tester");
  // Gives the first column of the first row as text. The statement must return a row with a
  // non-null value there, which the RETURNING and closing SELECT clauses below provide.
  auto one = [&](const std::string& sql, std::vector<t::SqlValue> params = {}) {
    return *db->Sql(sql, std::move(params)).at(0).at(0);
  };
  // top > a > b > c, then a moved below b: a and b form a cycle with c hanging below it.
  const std::string top = one("INSERT INTO place (title) VALUES ('top') RETURNING id");
  const std::string a =
      one("INSERT INTO place (title, parent_id) VALUES ('a', $1) RETURNING id", {top});
  const std::string b =
      one("INSERT INTO place (title, parent_id) VALUES ('b', $1) RETURNING id", {a});
  const std::string c =
      one("INSERT INTO place (title, parent_id) VALUES ('c', $1) RETURNING id", {b});
  // Maps a place's id to the id of the one thing lying in it, so expected answers can be built
  // from places alone.
  std::map<std::string, std::string> thing_of;
  for (const auto& [title, place] : {std::pair{"spoon a", a}, std::pair{"spoon b", b},
                                     std::pair{"spoon c", c}, std::pair{"spoon top", top}}) {
    thing_of[place] =
        one("WITH t AS (INSERT INTO thing (title) VALUES ($1) RETURNING id), l AS (INSERT INTO "
            "place_thing (thing_id, place_id) SELECT id, $2 FROM t) SELECT id FROM t",
            {title, place});
    // The letter before the id keeps the names apart: a thing and a place may have the same
    // number, but t and p make their images differ.
    db->Sql("INSERT INTO thing_image (thing_id, image) VALUES ($1, $2)",
            {thing_of[place], "/files/t" + thing_of[place] + ".jpg"});
    db->Sql("INSERT INTO place_image (place_id, image) VALUES ($1, $2)",
            {place, "/files/p" + place + ".jpg"});
  }
  const std::string tag = one("INSERT INTO tag (title, style) VALUES ('red', 'c1') RETURNING id");
  db->Sql("INSERT INTO thing_tag (thing_id, tag_id) VALUES ($1, $2)", {thing_of[b], tag});
  // From here a's parent is b and b's parent is a, while top has lost its only child. That is why
  // the cases for top expect just its own thing and images.
  db->Sql("UPDATE place SET parent_id = $1 WHERE id = $2", {b, a});

  t::HttpClient http(server.port(), 30s);
  struct Case {
    std::string method;
    std::string target;
    std::string body;
    int status;
    // When given: the values under the key in the answer's list, each once.
    std::string list;
    // Left empty, it limits the case to the status and time checks.
    std::string key;
    std::set<std::string> values;
  };
  // Expects two names per place, its own image and its thing's, so a, b and c together give six.
  auto image_names = [&](std::vector<std::string> places) {
    std::set<std::string> out;
    for (const auto& p : places) {
      out.insert("/files/p" + p + ".jpg");
      out.insert("/files/t" + thing_of[p] + ".jpg");
    }
    return out;
  };
  // The order of the last four matters. The refused move leaves a as it was, then c goes from b to
  // top. Deleting a still fails because b is its child, and c, a leaf throughout, can be deleted
  // last.
  const std::vector<Case> cases = {
      {"GET",
       "/api/v1/things/place/" + a,
       "",
       200,
       "things",
       "id",
       {thing_of[a], thing_of[b], thing_of[c]}},
      {"GET",
       "/api/v1/things/place/" + b,
       "",
       200,
       "things",
       "id",
       {thing_of[a], thing_of[b], thing_of[c]}},
      {"GET", "/api/v1/things/place/" + c, "", 200, "things", "id", {thing_of[c]}},
      {"GET", "/api/v1/things/place/" + top, "", 200, "things", "id", {thing_of[top]}},
      {"GET", "/api/v1/images/place/" + a, "", 200, "images", "image", image_names({a, b, c})},
      {"GET", "/api/v1/images/place/" + b, "", 200, "images", "image", image_names({a, b, c})},
      {"GET", "/api/v1/images/place/" + top, "", 200, "images", "image", image_names({top})},
      {"GET", "/api/v1/places", "", 200, {}},
      {"GET", "/api/v1/places/tree", "", 200, {}},
      {"GET", "/api/v1/places/" + a, "", 200, {}},
      {"GET", "/api/v1/places/" + b + "/nested", "", 200, {}},
      {"GET", "/api/v1/find?q=spoon", "", 200, {}},
      {"GET", "/api/v1/export/things.csv", "", 200, {}},
      // The move check walks up from the new parent: c's ancestors include a.
      {"PUT", "/api/v1/places/" + a, R"({"title":"a","parent_id":)" + c + "}", 400, {}},
      {"PUT", "/api/v1/places/" + c, R"({"title":"c","parent_id":)" + top + "}", 200, {}},
      // A place with a child place stays; a leaf goes with its contents.
      {"DELETE", "/api/v1/places/" + a, "", 400, {}},
      {"DELETE", "/api/v1/places/" + c, "", 200, {}},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.method + " " + cs.target);
    const auto start = std::chrono::steady_clock::now();
    auto r = cs.body.empty() ? http.Do(cs.method, cs.target, {t::Bearer(token)})
                             : http.Json(cs.method, cs.target, cs.body, token);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, cs.status) << r.body;
    // A walk that kept circling between a and b would show up here or as a wrong status.
    EXPECT_LT(took, 2s);
    if (cs.key.empty()) continue;
    const json::value answer = json::parse(r.body);
    const json::array& list = answer.at(cs.list).as_array();
    // A multiset keeps repeats, so a thing listed again on a second lap of the loop makes the
    // comparison fail; a set would hide it.
    std::multiset<std::string> values;
    for (const auto& item : list) {
      const json::value& v = item.at(cs.key);
      // Ids come as JSON numbers and are turned into text to match what SQL returned. Strings are
      // taken directly, since serializing them would add quotes.
      values.insert(v.is_string() ? std::string(v.as_string()) : json::serialize(v));
    }
    EXPECT_EQ(values, std::multiset<std::string>(cs.values.begin(), cs.values.end())) << r.body;
  }
}

}  // namespace
}  // namespace cubbyhold
