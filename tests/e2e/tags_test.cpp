// The tag routes against the real binary and a scratch PostgreSQL database.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdint>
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

// Drives the tag routes over HTTP and checks exact status codes and bodies, planting rows directly
// in the database and counting them there afterwards. Rows are given fixed times, so a whole
// answer can be compared as text with one built by the helpers. Requests that show times ask for
// UTC, which keeps those texts the same on any machine. Several tests expect an empty tag table at
// their start and count all its rows at the end, so leftovers from another test would break them.
class TagsTest : public t::ServerSuite<TagsTest> {
 protected:
  // Takes the first column of the first row, as given by RETURNING id; at() throws if the
  // statement returned no row.
  static int64_t Id(const t::SqlRows& rows) { return std::stoll(*rows.at(0).at(0)); }
  // Each call makes a new place for its thing, since these tests care about the thing alone.
  static int64_t AddThing(const std::string& title) {
    return std::stoll(MakeThing(MakePlace("House"), title));
  }
  // A tag whose both times are 2024-02-01 00:00:00 UTC.
  static int64_t AddTag(const std::string& title, const std::string& style = "red") {
    // The explicit +00 offset fixes the instant whatever time zone the database session uses.
    return Id(
        db_->Sql("INSERT INTO tag (title, style, created_at, updated_at) "
                 "VALUES ($1, $2, '2024-02-01 00:00:00+00', '2024-02-01 00:00:00+00') RETURNING id",
                 {title, style}));
  }

  t::Response Get(const std::string& target) {
    return http_.Get(target, {t::Bearer(token_), {"Timezone", "UTC"}});
  }
  t::Response Send(const std::string& method, const std::string& target,
                   const std::string& body = "{}") {
    return http_.Json(method, target, body, token_, {{"Timezone", "UTC"}});
  }
  // Boost.JSON keeps keys in the order they are inserted, so this order must match the server's
  // for the text comparison to hold. It also leaves angle brackets unescaped, so a title or style
  // with them cannot be checked through this helper.
  static std::string Tag(int64_t id, const std::string& title, const std::string& style = "red") {
    return json::serialize(json::object{{"id", id},
                                        {"title", title},
                                        {"style", style},
                                        {"created_at", "2024-02-01 00:00:00"},
                                        {"updated_at", "2024-02-01 00:00:00"}});
  }
  // Keeps the order of the answer, so that comparing the list also checks the sorting.
  static std::vector<std::string> Titles(const t::Response& r) {
    std::vector<std::string> titles;
    const auto body = t::Json(r.body);
    for (const auto& tag : body.at("tags").as_array()) {
      titles.emplace_back(tag.at("title").as_string());
    }
    return titles;
  }

  t::HttpClient http_{server_->port()};
  std::string token_ = t::TokenFor("tester");
};

// The tags are inserted as b, A, a, я, so neither insertion order nor its reverse gives the
// expected list. By bytes A (0x41) comes before a (0x61) and b (0x62), where a language collation
// might put a ahead of A.
TEST_F(TagsTest, ListsSortByBytes) {
  auto none = Get("/api/v1/tags");
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body, "{\"tags\":[]}");

  const int64_t b = AddTag("b");
  const int64_t upper_a = AddTag("A");
  const int64_t a = AddTag("a");
  AddTag("я");  // two bytes beginning 0xD1: after every ASCII title
  auto all = Get("/api/v1/tags");
  EXPECT_EQ(all.status, 200);
  EXPECT_EQ(Titles(all), (std::vector<std::string>{"A", "a", "b", "я"}));

  const int64_t thing = AddThing("Lamp");
  // Linked in the order b, A, a, so the list for one thing has to be sorted too.
  for (int64_t tag : {b, upper_a, a}) {
    db_->Sql("INSERT INTO thing_tag (thing_id, tag_id) VALUES ($1, $2)",
             {std::to_string(thing), std::to_string(tag)});
  }
  auto of_thing = Get("/api/v1/tags/thing/" + std::to_string(thing));
  EXPECT_EQ(of_thing.body,
            "{\"tags\":[" + Tag(upper_a, "A") + "," + Tag(a, "a") + "," + Tag(b, "b") + "]}");
  // A thing that does not exist gives an empty list, not a 404.
  EXPECT_EQ(Get("/api/v1/tags/thing/987654").body, "{\"tags\":[]}");
}

TEST_F(TagsTest, GetTag) {
  const int64_t id = AddTag("Fragile", "#f00 <bold>");
  auto found = Get("/api/v1/tags/" + std::to_string(id));
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(found.body, "{\"id\":" + std::to_string(id) +
                            ",\"title\":\"Fragile\",\"style\":\"#f00 \\u003cbold\\u003e\","
                            "\"created_at\":\"2024-02-01 00:00:00\","
                            "\"updated_at\":\"2024-02-01 00:00:00\"}");
  auto missing = Get("/api/v1/tags/987654");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "{}");
}

TEST_F(TagsTest, AddAndUpdateValidate) {
  struct Case {
    std::string method, path, body, expected;
  };
  // The value is an empty string both for a field left out and for one sent empty.
  auto item = [](const std::string& field) {
    return "{\"field\":\"" + field + "\",\"tag\":\"required\",\"value\":\"\"}";
  };
  // Failing fields are reported together, title before style whatever their order in the request.
  // The PUT names a tag that does not exist and still gets the field errors, so the body is
  // checked before the tag matters.
  const std::vector<Case> cases = {
      {"POST", "/api/v1/tags", "{}",
       "[" + item("AddTagRequest.Title") + "," + item("AddTagRequest.Style") + "]"},
      {"POST", "/api/v1/tags", "{\"title\":\"x\"}", "[" + item("AddTagRequest.Style") + "]"},
      {"POST", "/api/v1/tags", "{\"style\":\"x\",\"title\":\"\"}",
       "[" + item("AddTagRequest.Title") + "]"},
      {"PUT", "/api/v1/tags/1", "{}",
       "[" + item("UpdateTagRequest.Title") + "," + item("UpdateTagRequest.Style") + "]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.body);
    auto r = Send(c.method, c.path, c.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, c.expected);
  }
  // None of the refused requests left a row behind.
  EXPECT_EQ(Count("SELECT count(*) FROM tag"), 0);
}

TEST_F(TagsTest, AddAndUpdate) {
  // The upper-case TITLE key is accepted for the title field: key names match without regard to
  // case.
  auto added = Send("POST", "/api/v1/tags", "{\"TITLE\":\" Blue \",\"style\":\"#00f\"}");
  ASSERT_EQ(added.status, 200) << added.body;
  auto body = t::Json(added.body);
  const int64_t id = body.at("id").as_int64();
  EXPECT_EQ(body.at("title"), " Blue ");  // blanks count as content and are kept
  EXPECT_EQ(body.at("style"), "#00f");
  // The answer to the POST and a later GET have to agree byte for byte, times included.
  EXPECT_EQ(Get("/api/v1/tags/" + std::to_string(id)).body, added.body);

  db_->Sql("UPDATE tag SET created_at = '2024-02-01 00:00:00+00', updated_at = created_at");
  auto updated =
      Send("PUT", "/api/v1/tags/" + std::to_string(id), "{\"title\":\"Navy\",\"style\":\"#008\"}");
  ASSERT_EQ(updated.status, 200) << updated.body;
  body = t::Json(updated.body);
  EXPECT_EQ(body.at("title"), "Navy");
  EXPECT_EQ(body.at("style"), "#008");
  // An update leaves the creation time as it was.
  EXPECT_EQ(body.at("created_at"), "2024-02-01 00:00:00");
  EXPECT_NE(body.at("updated_at"), "2024-02-01 00:00:00");

  // The update does not look for the tag first: only the read-back fails.
  auto missing = Send("PUT", "/api/v1/tags/987654", "{\"title\":\"x\",\"style\":\"y\"}");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, "{\"error\":\"sql: no rows in result set\"}");
}

TEST_F(TagsTest, AttachAndDetach) {
  const int64_t tag = AddTag("Fragile");
  const int64_t thing = AddThing("Vase");
  const std::string tag_path = "/api/v1/tags/" + std::to_string(tag);
  const std::string link = tag_path + "/thing/" + std::to_string(thing);

  struct Case {
    std::string method, path;
    int status;
    std::string body;
  };
  // These run before any link exists, which is what makes the last row a detach of something not
  // attached. An unknown thing or tag is refused for both methods.
  const std::vector<Case> refused = {
      {"POST", tag_path + "/thing/987654", 400, "{}"},                            // no such thing
      {"POST", "/api/v1/tags/987654/thing/" + std::to_string(thing), 400, "{}"},  // no such tag
      {"DELETE", tag_path + "/thing/987654", 400, "{}"},
      {"DELETE", "/api/v1/tags/987654/thing/" + std::to_string(thing), 400, "{}"},
      {"DELETE", link, 200, "{}"},  // detaching what is not attached is not an error
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.method + " " + c.path);
    auto r = http_.Do(c.method, c.path, {t::Bearer(token_)});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
  EXPECT_EQ(Count("SELECT count(*) FROM thing_tag"), 0);

  // Attaching answers the tag, unchanged by the attachment.
  auto attached = Send("POST", link, "");
  EXPECT_EQ(attached.status, 200);
  EXPECT_EQ(attached.body, Tag(tag, "Fragile"));
  EXPECT_EQ(Get("/api/v1/tags/thing/" + std::to_string(thing)).body,
            "{\"tags\":[" + Tag(tag, "Fragile") + "]}");
  // The second attempt fails and adds nothing, so the single detach below leaves the table empty.
  EXPECT_EQ(Send("POST", link, "").status, 500);  // the same link twice

  auto detached = http_.Do("DELETE", link, {t::Bearer(token_)});
  EXPECT_EQ(detached.status, 200);
  EXPECT_EQ(detached.body, "{}");
  EXPECT_EQ(Count("SELECT count(*) FROM thing_tag"), 0);
}

// The deleted tag sits on two things and one of those also has another tag, so the test can tell
// apart removing the tag's links and removing a thing's links.
TEST_F(TagsTest, DeleteRemovesLinksFirst) {
  const int64_t tag = AddTag("Old");
  const int64_t kept = AddTag("Kept");
  const int64_t first = AddThing("Lamp");
  const int64_t second = AddThing("Vase");
  const std::vector<std::pair<int64_t, int64_t>> links = {
      {first, tag}, {second, tag}, {first, kept}};
  for (const auto& [thing, linked] : links) {
    db_->Sql("INSERT INTO thing_tag (thing_id, tag_id) VALUES ($1, $2)",
             {std::to_string(thing), std::to_string(linked)});
  }

  auto deleted = http_.Do("DELETE", "/api/v1/tags/" + std::to_string(tag), {t::Bearer(token_)});
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, "{}");
  EXPECT_EQ(Count("SELECT count(*) FROM tag"), 1);
  // Three links minus the two of the deleted tag leaves the one between the first thing and the
  // kept tag.
  EXPECT_EQ(Count("SELECT count(*) FROM thing_tag"), 1);
  EXPECT_EQ(Titles(Get("/api/v1/tags/thing/" + std::to_string(first))),
            std::vector<std::string>{"Kept"});
  EXPECT_EQ(Get("/api/v1/tags/thing/" + std::to_string(second)).body, "{\"tags\":[]}");

  // With the tag gone, a repeated delete is refused, unlike a repeated detach.
  auto again = http_.Do("DELETE", "/api/v1/tags/" + std::to_string(tag), {t::Bearer(token_)});
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body, "{}");
}

}  // namespace
