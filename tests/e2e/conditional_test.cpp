// Entity tags on the reads of places, things and tags, with two instances on one database: a
// repeated read answers 304, a write through the other instance changes the tag at once, and
// the tag differs with the time zone the answer's times are written in.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/token.h"

namespace cubbyhold::testing {
namespace {

// Two server processes and one database are started once and shared by all the tests, and nothing
// is cleaned between them, so tests use the ids that Add returns. Writes go through instance 1 and
// are followed by a read through instance 0, which would expose a tag remembered inside one
// process. The tag from one answer is sent back in If-None-Match, and the status tells whether the
// server still holds it valid.
class ConditionalTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = CreateScratchDatabase().release();
    // The reference to the pointer matters: a plain copy would leave the array's entries null.
    for (auto*& instance : instances_) instance = new ServerProcess(DefaultConfig(db_->settings()));
    token_ = new std::string(TokenFor("anna"));
  }
  static void TearDownTestSuite() {
    // The servers go first, as they are still using the database.
    for (auto*& instance : instances_) delete instance;
    delete token_;
    delete db_;
  }

  // A request through instance 0 or 1.
  static Response Send(int instance, const std::string& method, const std::string& target,
                       const std::string& body = {}, HeaderList headers = {}) {
    HttpClient client(instances_[instance]->port());
    // Without a body the token is added to the headers here; with one, the Json call takes the
    // token itself.
    if (body.empty()) {
      headers.push_back(Bearer(*token_));
      return client.Do(method, target, headers);
    }
    return client.Json(method, target, body, *token_, headers);
  }
  // A write through instance 1.
  template <class W>
  static void Write(const W& w) {
    // Replaces the first "{n}" with the next number, so "Shed {n}" may go out as "Shed 1" and
    // later as "Shed 8". A repeated PUT with the same title might change nothing and leave the tag
    // as it was. Bodies without the marker are sent unchanged. A failed ASSERT leaves only this
    // function, not the calling test.
    std::string body = w.body;
    if (auto at = body.find("{n}"); at != std::string::npos)
      body.replace(at, 3, std::to_string(++writes_));
    Response r = Send(1, w.method, w.target, body);
    ASSERT_EQ(r.status, 200) << w.method << " " << w.target << " " << r.body;
  }
  static std::string Add(const std::string& target, const std::string& body) {
    Response r = Send(1, "POST", target, body);
    EXPECT_EQ(r.status, 200) << target << " " << r.body;
    return std::to_string(Json(r.body).at("id").as_int64());
  }

  static ScratchDatabase* db_;
  static ServerProcess* instances_[2];
  static std::string* token_;
  // Never reset, so no number is used twice in a run of the suite.
  static inline int writes_ = 0;
};

ScratchDatabase* ConditionalTest::db_ = nullptr;
ServerProcess* ConditionalTest::instances_[2] = {nullptr, nullptr};
std::string* ConditionalTest::token_ = nullptr;

// The cases share one house, shed, drill and tag, and their writes pile up, so each case begins by
// reading the current tag afresh. Renaming keeps the word "Drill" in the title, which keeps the
// search case finding it.
TEST_F(ConditionalTest, RepeatedReadsAnswer304UntilAWriteThroughEitherInstance) {
  const std::string house = Add("/api/v1/places", R"({"title":"House","parent_id":null})");
  const std::string shed = Add("/api/v1/places", R"({"title":"Shed","parent_id":)" + house + "}");
  const std::string drill =
      Add("/api/v1/things", R"({"title":"Drill","description":"","place_id":)" + shed + "}");
  const std::string tools = Add("/api/v1/tags", R"({"title":"Tools","style":"red"})");
  ASSERT_EQ(Send(1, "POST", "/api/v1/tags/" + tools + "/thing/" + drill).status, 200);

  // "{n}" in a body becomes a number of its own each time, so every write changes something.
  const std::string place_write = R"({"title":"Shed {n}","parent_id":)" + house + "}";
  const std::string thing_write =
      R"({"title":"Drill {n}","description":"","place_id":)" + shed + "}";
  struct Change {
    std::string method, target, body;
  };
  const Change to_place{"PUT", "/api/v1/places/" + shed, place_write};
  const Change to_thing{"PUT", "/api/v1/things/" + drill, thing_write};
  const Change to_tag{"PUT", "/api/v1/tags/" + tools, R"({"title":"Tools {n}","style":"red"})"};
  // This takes away the link made above and relink restores it, so the two must stay in that order
  // wherever they are listed; later cases then find the drill tagged again.
  const Change to_link{"DELETE", "/api/v1/tags/" + tools + "/thing/" + drill, ""};
  const Change relink{"POST", "/api/v1/tags/" + tools + "/thing/" + drill, ""};
  struct Case {
    std::string target;
    std::vector<Change> changing;  // writes that change the answer's tag
    Change unrelated;              // a write to a table the answer is not read from
  } cases[] = {
      {"/api/v1/places", {to_place}, to_thing},
      {"/api/v1/places/tree", {to_place}, to_tag},
      {"/api/v1/places/" + shed, {to_place}, to_thing},
      {"/api/v1/places/" + house + "/nested", {to_place}, to_tag},
      {"/api/v1/places/counts", {to_place, to_thing}, to_tag},
      {"/api/v1/things/" + drill, {to_thing}, to_place},
      {"/api/v1/things/search/drill", {to_thing}, to_tag},
      {"/api/v1/things/place/" + house, {to_place, to_thing, to_tag, to_link, relink}, {}},
      {"/api/v1/tags", {to_tag}, to_thing},
      {"/api/v1/tags/" + tools, {to_tag}, to_place},
      {"/api/v1/tags/thing/" + drill, {to_tag, to_link, relink}, to_thing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Response first = Send(0, "GET", c.target);
    ASSERT_EQ(first.status, 200) << first.body;
    ASSERT_TRUE(first.Header("ETag").has_value());
    std::string etag = *first.Header("ETag");
    // An entity tag is a quoted string. Requiring the quote as the very first character also rules
    // out the weak form, which starts with W/.
    EXPECT_EQ(etag.front(), '"');
    EXPECT_EQ(etag.back(), '"');
    // The answer itself is the one a request without a tag gets, on either instance.
    for (int instance : {0, 1}) {
      Response again = Send(instance, "GET", c.target);
      EXPECT_EQ(again.body, first.body);
      EXPECT_EQ(again.Header("ETag"), etag);
      Response held = Send(instance, "GET", c.target, {}, {{"If-None-Match", etag}});
      EXPECT_EQ(held.status, 304);
      EXPECT_EQ(held.body, "");
      EXPECT_EQ(held.Header("ETag"), etag);
      // HTTP compares If-None-Match weakly, so the W/ prefix must not prevent a match.
      EXPECT_EQ(Send(instance, "GET", c.target, {}, {{"If-None-Match", "W/" + etag}}).status, 304);
      EXPECT_EQ(Send(instance, "GET", c.target, {}, {{"If-None-Match", "\"other\""}}).status, 200);
    }
    // The list of a place's things has no unrelated write, since place, thing, tag and link all
    // change it; its empty method skips this step.
    if (!c.unrelated.method.empty()) {
      // The write does alter the database, so a tag drawn from the state of the whole database,
      // not just from what the answer reads, would fail here.
      Write(c.unrelated);
      EXPECT_EQ(Send(0, "GET", c.target, {}, {{"If-None-Match", etag}}).status, 304)
          << "after " << c.unrelated.method << " " << c.unrelated.target;
    }
    for (const auto& w : c.changing) {
      SCOPED_TRACE(w.method + " " + w.target);
      Write(w);
      Response after = Send(0, "GET", c.target, {}, {{"If-None-Match", etag}});
      EXPECT_EQ(after.status, 200);
      ASSERT_TRUE(after.Header("ETag").has_value());
      EXPECT_NE(*after.Header("ETag"), etag);
      // Each write is measured against the tag just before it. After relink the tag must differ
      // from the one without the link, not from the one the case began with.
      etag = *after.Header("ETag");
      EXPECT_EQ(Send(1, "GET", c.target, {}, {{"If-None-Match", etag}}).status, 304);
    }
  }
}

// The empty string stands for sending no Timezone header at all, and it too must get a tag unlike
// that of UTC. If any two of the four shared a tag, the set would hold three.
TEST_F(ConditionalTest, EachTimeZoneHasItsOwnTag) {
  const std::string attic = Add("/api/v1/places", R"({"title":"Attic","parent_id":null})");
  const std::string target = "/api/v1/places/" + attic;
  std::set<std::string> tags;
  for (const char* zone : {"", "UTC", "Europe/Berlin", "Asia/Tokyo"}) {
    SCOPED_TRACE(zone);
    HeaderList headers;
    if (*zone != '\0') headers.push_back({"Timezone", zone});
    Response r = Send(0, "GET", target, {}, headers);
    ASSERT_EQ(r.status, 200);
    tags.insert(*r.Header("ETag"));
    // The zone stays in the headers beside the tag, since the tag is only good for the zone it was
    // given for.
    headers.push_back({"If-None-Match", *r.Header("ETag")});
    EXPECT_EQ(Send(1, "GET", target, {}, headers).status, 304);
  }
  EXPECT_EQ(tags.size(), 4u);
  // Berlin's tag does not stand for Tokyo's times.
  Response berlin = Send(0, "GET", target, {}, {{"Timezone", "Europe/Berlin"}});
  // The place has not changed, so only the zone can make this a full answer.
  Response tokyo = Send(0, "GET", target, {},
                        {{"Timezone", "Asia/Tokyo"}, {"If-None-Match", *berlin.Header("ETag")}});
  EXPECT_EQ(tokyo.status, 200);
  EXPECT_NE(tokyo.body, berlin.body);
}

// The asterisk matches whatever the current answer is, so the client gets a 304 without having
// known a tag, and learns the tag from it.
TEST_F(ConditionalTest, AnyTagHoldsOnlyWhereThereIsAnAnswer) {
  const std::string cellar = Add("/api/v1/places", R"({"title":"Cellar","parent_id":null})");
  Response held = Send(0, "GET", "/api/v1/places/" + cellar, {}, {{"If-None-Match", "*"}});
  EXPECT_EQ(held.status, 304);
  EXPECT_EQ(held.body, "");
  EXPECT_TRUE(held.Header("ETag").has_value());
}

// The asterisk would match anything that has a tag. A missing row must still answer 404 rather
// than 304, and the trash, which answers without a tag, must still send its 200.
TEST_F(ConditionalTest, FailuresAndOtherRoutesCarryNoTag) {
  struct Case {
    std::string target;
    int status;
  } cases[] = {
      {"/api/v1/places/999999", 404},
      {"/api/v1/things/999999", 404},
      {"/api/v1/tags/999999", 404},
      {"/api/v1/trash", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Response r = Send(0, "GET", c.target, {}, {{"If-None-Match", "*"}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(r.Header("ETag").has_value());
  }
}

}  // namespace
}  // namespace cubbyhold::testing
