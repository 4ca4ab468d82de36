// Large lists written from their rows (the tree, the things of a subtree) against the real
// binary: a Content-Length that matches the text and no chunks, the connection still usable
// after it, and the same records as in the lists of the subtrees within.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/suite.h"
#include "tests/support/token.h"

namespace {

namespace t = cubbyhold::testing;
namespace json = boost::json;

constexpr int kShelves = 300;
constexpr int kThings = 900;

class LargeListsTest : public t::ServerSuite<LargeListsTest> {
 public:
  static constexpr bool kEmptyBeforeEach = false;
  static void Seed() {
    db_->Sql("INSERT INTO place (id, title) VALUES (1, 'house'), (2, 'garage')");
    // Repeated titles among many siblings; times across a change of summer time.
    db_->Sql(
        "INSERT INTO place (id, parent_id, title, created_at, updated_at) SELECT 10 + i, 1, "
        "(ARRAY['shelf', 'Shelf', 'box <a>', 'shelf'])[1 + i % 4], timestamptz "
        "'2024-03-30 00:00:00+00' + i * interval '17 minutes', now() FROM generate_series(0, " +
        std::to_string(kShelves - 1) + ") AS i");
    db_->Sql(
        "INSERT INTO thing (id, title, description, created_at, updated_at) SELECT i, 'thing ' "
        "|| (i % 7), 'about \"' || i || '\"', timestamptz '2024-10-26 22:00:00+00' + i * "
        "interval '3 minutes', timestamptz '2024-01-01 00:00:00+00' + (i / 2) * interval '1 day' "
        "FROM generate_series(1, " +
        std::to_string(kThings) + ") AS i");
    db_->Sql("INSERT INTO place_thing (place_id, thing_id) SELECT 10 + i % " +
             std::to_string(kShelves) + ", i FROM generate_series(1, " + std::to_string(kThings) +
             ") AS i");
    db_->Sql(
        "INSERT INTO tag (id, title, style) SELECT i, (ARRAY['red', 'blue', 'Red'])[1 + i % 3], "
        "'s' FROM generate_series(1, 12) AS i");
    db_->Sql(
        "INSERT INTO thing_tag (thing_id, tag_id) SELECT t, 1 + (t * k) % 12 FROM "
        "generate_series(1, " +
        std::to_string(kThings) + ") AS t, generate_series(1, 4) AS k ON CONFLICT DO NOTHING");
  }

 protected:
  t::Response Get(const std::string& target) {
    return http_.Get(target, {t::Bearer(token_), {"Timezone", "Europe/Berlin"}});
  }

  t::HttpClient http_{server_->port()};
  std::string token_ = t::TokenFor("tester");
};

TEST_F(LargeListsTest, LargeListsCarryTheirLengthAndLeaveTheConnectionUsable) {
  for (const char* target : {"/api/v1/places/tree", "/api/v1/things/place/1"}) {
    auto first = Get(target);
    ASSERT_EQ(first.status, 200) << target << ": " << first.body;
    EXPECT_EQ(first.Header("Content-Type"), "application/json") << target;
    EXPECT_EQ(first.Header("Content-Length"), std::to_string(first.body.size())) << target;
    EXPECT_FALSE(first.Header("Transfer-Encoding")) << target;
    EXPECT_GT(first.body.size(), 32u * 1024) << target;
    // The next answers on the same connection are the same text.
    auto again = Get(target);
    EXPECT_EQ(again.body, first.body) << target;
    EXPECT_TRUE(http_.Connected()) << target;
    EXPECT_EQ(Get("/api/v1/places/1").status, 200) << target;
  }
}

TEST_F(LargeListsTest, LargeListHoldsTheRecordsOfTheSmallOnes) {
  auto whole = t::Json(Get("/api/v1/things/place/1").body);
  const json::array& things = whole.at("things").as_array();
  ASSERT_EQ(things.size(), static_cast<size_t>(kThings));
  std::map<int64_t, json::value> by_id;
  for (const auto& thing : things) by_id[thing.at("id").as_int64()] = thing;

  // Each record of a shelf's own list is the same as in the house's.
  for (int shelf : {10, 11, 150, 10 + kShelves - 1}) {
    auto small = Get("/api/v1/things/place/" + std::to_string(shelf));
    ASSERT_EQ(small.status, 200);
    const json::value list = t::Json(small.body);
    const json::array& own = list.at("things").as_array();
    ASSERT_EQ(own.size(), static_cast<size_t>(kThings / kShelves)) << shelf;
    for (const auto& thing : own) {
      EXPECT_EQ(thing, by_id.at(thing.at("id").as_int64())) << shelf;
      const json::array& tags = thing.at("tags").as_array();
      for (size_t i = 1; i < tags.size(); ++i) {
        EXPECT_LE(std::string_view(tags[i - 1].at("title").as_string()),
                  std::string_view(tags[i].at("title").as_string()));
      }
    }
  }

  // The tree holds every shelf under the house, ordered by title bytes.
  auto tree = t::Json(Get("/api/v1/places/tree").body);
  const json::array& top = tree.at("places").as_array();
  ASSERT_EQ(top.size(), 2u);
  const json::array& shelves = top[1].at("nested").as_array();
  EXPECT_EQ(top[1].at("place").at("title"), "house");
  ASSERT_EQ(shelves.size(), static_cast<size_t>(kShelves));
  EXPECT_EQ(shelves.front().at("place").at("title"), "Shelf");
  EXPECT_EQ(shelves.back().at("place").at("title"), "shelf");
  EXPECT_TRUE(top[0].at("nested").is_null());
}

}  // namespace
