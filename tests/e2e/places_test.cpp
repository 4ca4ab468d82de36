// The place routes, over HTTP against the server binary and a real PostgreSQL.

#include <gtest/gtest.h>

#include <barrier>
#include <boost/json.hpp>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/token.h"

namespace cubbyhold {
namespace {

namespace json = boost::json;
using testing::HttpClient;
using testing::Response;

// Exercises the place routes end to end: requests go to a running server process, and the tests
// compare status, exact body text or the shape of the tree. SQL run straight against the same
// scratch database sets up rows the API would refuse and checks what was stored. A shared base
// fixture holds the database, the server and the helpers; two derived fixtures differ only in
// whether the parent constraints exist. Tests of a suite share one place table, so each depends on
// the clean-up after the one before it.
constexpr const char* kMoveBelowItself =
    R"({"error":"a place cannot be moved below itself or one of its descendants"})";

// One database and one server per suite; every test starts from an empty place table.
class PlacesTest : public ::testing::Test {
 protected:
  // The derived fixtures call this from their own SetUpTestSuite. The order matters: the server's
  // configuration is built from the settings of the database, and the constraints are dropped
  // before the server starts, so it meets only one form of the schema.
  static void StartSuite(bool with_parent_key) {
    db_ = testing::CreateScratchDatabase().release();
    // Without the key and the row check, rows naming a missing parent or themselves can be
    // written, as another schema allows.
    if (!with_parent_key) {
      db_->Sql("ALTER TABLE place DROP CONSTRAINT place_parent_id_fkey");
      db_->Sql("ALTER TABLE place DROP CONSTRAINT place_not_own_parent");
    }
    server_ = new testing::ServerProcess(testing::DefaultConfig(db_->settings()));
  }
  static void TearDownTestSuite() {
    // Reverse order of creation: the server was configured to use this database, so it must not
    // outlive it.
    delete server_;
    delete db_;
  }
  // DELETE does not restart the identifier sequence, so tests take identifiers from answers or
  // RETURNING instead of counting on 1.
  void TearDown() override { db_->Sql("DELETE FROM place"); }

  Response Call(std::string_view method, std::string_view path, std::string_view body = "",
                testing::HeaderList headers = {}) {
    // An empty body selects the request without JSON, where the bearer header has to be added
    // here; the JSON call is handed the token instead. A test that wants to send an empty JSON
    // object must therefore pass "{}", not "".
    if (body.empty()) {
      headers.push_back(testing::Bearer(token_));
      return client_.Do(method, path, std::move(headers));
    }
    return client_.Json(method, path, body, token_, std::move(headers));
  }

  // Adds a place through the API and returns its identifier.
  int64_t Add(std::string_view title, std::optional<int64_t> parent = std::nullopt) {
    json::object body{{"title", title}};
    // Without a parent the field is left out altogether, not sent as null.
    if (parent) body["parent_id"] = *parent;
    auto r = Call("POST", "/api/v1/places", json::serialize(body));
    // EXPECT, because gtest's ASSERT macros need a function returning void. After a failure the
    // next line still runs, and throws if the answer holds no "id".
    EXPECT_EQ(r.status, 200) << r.body;
    return testing::Json(r.body).at("id").as_int64();
  }

  // The statement must return at least one row whose first column is a number, hence the RETURNING
  // id in its callers.
  int64_t SqlId(std::string_view sql, std::vector<testing::SqlValue> params = {}) {
    return std::stoll(*db_->Sql(sql, std::move(params)).at(0).at(0));
  }

  // Joins the titles in the order of the answer, so comparing the result checks the sorting as
  // well as the content. An empty array gives "".
  static std::string Titles(const json::value& places) {
    std::string out;
    for (const auto& p : places.as_array()) {
      if (!out.empty()) out += ",";
      out += json::value_to<std::string>(p.at("title"));
    }
    return out;
  }

  // The tree as "title(child,...)", checking that "nested" is never an empty array.
  static std::string Shape(const json::value& nodes) {
    // Covers both the null of an empty tree and the null below a leaf. A leaf thus prints as its
    // bare title: b with the children Y, x and y, where y holds leaf, becomes "b(Y,x,y(leaf))".
    if (nodes.is_null()) return "";
    std::string out;
    for (const auto& n : nodes.as_array()) {
      if (!out.empty()) out += ",";
      out += json::value_to<std::string>(n.at("place").at("title"));
      const auto& nested = n.at("nested");
      EXPECT_TRUE(nested.is_null() || !nested.as_array().empty());
      // One call per level of the tree, which suits the small trees built here; the very deep tree
      // is compared as text instead.
      if (!nested.is_null()) out += "(" + Shape(nested) + ")";
    }
    return out;
  }

  // Both derived fixtures share these two pointers, since the members belong to the base class.
  // The second suite overwrites what the first has deleted, which works because gtest runs suites
  // one after the other.
  static testing::ScratchDatabase* db_;
  static testing::ServerProcess* server_;
  // A new client per test, as gtest builds a fixture object for each one. It reads server_, which
  // SetUpTestSuite has set before the first fixture object is built.
  HttpClient client_{server_->port(), std::chrono::seconds(120)};
  std::string token_ = testing::TokenFor("tester");
};

testing::ScratchDatabase* PlacesTest::db_ = nullptr;
testing::ServerProcess* PlacesTest::server_ = nullptr;

// Keeps the schema as created, so PostgreSQL itself refuses a parent that does not exist. The
// inherited TearDownTestSuite cleans up.
class PlacesApiTest : public PlacesTest {
 protected:
  static void SetUpTestSuite() { StartSuite(true); }
};

// Here nothing in the database stops orphans or places that are their own parent, so listing, tree
// and move check have to cope with such rows.
class PlacesWithoutParentKeyTest : public PlacesTest {
 protected:
  static void SetUpTestSuite() { StartSuite(false); }
};

TEST_F(PlacesApiTest, EmptyListIsAnArrayAndEmptyTreeIsNull) {
  auto list = Call("GET", "/api/v1/places");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.Header("Content-Type"), "application/json");
  EXPECT_EQ(list.body, R"({"places":[]})");
  auto tree = Call("GET", "/api/v1/places/tree");
  EXPECT_EQ(tree.status, 200);
  EXPECT_EQ(tree.body, R"({"places":null})");
}

TEST_F(PlacesApiTest, PlaceIsAnsweredWithItsFieldsInOrder) {
  int64_t top = Add("shelf");
  auto r = Call("POST", "/api/v1/places",
                R"({"title":"a <b> & c","parent_id":)" + std::to_string(top) + "}");
  ASSERT_EQ(r.status, 200) << r.body;
  std::regex form(
      R"re(\{"id":(\d+),"parent_id":(\d+),"title":"a \\u003cb\\u003e \\u0026 c",)re"
      R"re("created_at":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d","updated_at":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d"\})re");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.body, m, form)) << r.body;
  EXPECT_EQ(m[2].str(), std::to_string(top));
  auto read = Call("GET", "/api/v1/places/" + m[1].str());
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.body, r.body);
  // A top-level place carries "parent_id" as an explicit null; at() would throw if the field were
  // left out.
  EXPECT_EQ(
      testing::Json(Call("GET", "/api/v1/places/" + std::to_string(top)).body).at("parent_id"),
      nullptr);
}

TEST_F(PlacesApiTest, TitlesAreOrderedByBytesInListAndTree) {
  // Titles are added out of order on purpose, so that neither insertion order nor identifier order
  // gives the expected result. By bytes "B" (0x42) comes before "a" (0x61), whereas many language
  // collations put a before B.
  int64_t b = Add("b");
  Add("B");
  Add("a");
  int64_t y = Add("y", b);
  Add("Y", b);
  Add("x", b);
  Add("leaf", y);
  EXPECT_EQ(Titles(testing::Json(Call("GET", "/api/v1/places").body).at("places")),
            "B,Y,a,b,leaf,x,y");
  auto tree = testing::Json(Call("GET", "/api/v1/places/tree").body);
  EXPECT_EQ(Shape(tree.at("places")), "B,a,b(Y,x,y(leaf))");
  // Direct children only, sorted; a leaf and a missing place have none.
  auto nested = Call("GET", "/api/v1/places/" + std::to_string(b) + "/nested");
  EXPECT_EQ(nested.status, 200);
  EXPECT_EQ(Titles(testing::Json(nested.body).at("places")), "Y,x,y");
  // y + 1000 lies beyond the identifiers just handed out, and -5 is a valid number that no row
  // has. Both get an empty list, not an error.
  for (const std::string& id : {std::to_string(y + 1000), std::string("-5")}) {
    EXPECT_EQ(Call("GET", "/api/v1/places/" + id + "/nested").body, R"({"places":[]})") << id;
  }
}

TEST_F(PlacesApiTest, TimesAreShownInTheRequestedZone) {
  int64_t top = Add("top");
  int64_t child = Add("child", top);
  // Every row gets the same instant, written with its offset so that the session's time zone
  // cannot shift it. Tokyo is nine hours ahead of UTC all year, so midnight must show as 09:00:00.
  db_->Sql("UPDATE place SET created_at = '2024-01-01 00:00:00+00'");
  const std::string paths[] = {"/api/v1/places", "/api/v1/places/tree",
                               "/api/v1/places/" + std::to_string(child),
                               "/api/v1/places/" + std::to_string(top) + "/nested"};
  for (const auto& path : paths) {
    auto utc = Call("GET", path);
    EXPECT_NE(utc.body.find(R"("created_at":"2024-01-01 00:00:00")"), std::string::npos) << path;
    auto tokyo = Call("GET", path, "", {{"Timezone", "Asia/Tokyo"}});
    EXPECT_NE(tokyo.body.find(R"("created_at":"2024-01-01 09:00:00")"), std::string::npos) << path;
    // Finding the Tokyo time once is not enough where an answer holds several places: one of them
    // could still be shown in UTC.
    EXPECT_EQ(tokyo.body.find(R"("created_at":"2024-01-01 00:00:00")"), std::string::npos) << path;
  }
  // The answer to a write follows the header too. Only created_at is compared, because it was set
  // to a known value above.
  auto moved = Call("PUT", "/api/v1/places/" + std::to_string(child), R"({"title":"moved"})",
                    {{"Timezone", "Asia/Tokyo"}});
  EXPECT_NE(moved.body.find(R"("created_at":"2024-01-01 09:00:00")"), std::string::npos)
      << moved.body;
}

TEST_F(PlacesApiTest, MissingPlaceIsNotFoundAndItsUpdateAServerError) {
  // The same missing identifier is answered in two ways: a read gives 404 with an empty object, an
  // update gives 500 with the error text.
  auto get = Call("GET", "/api/v1/places/987654");
  EXPECT_EQ(get.status, 404);
  EXPECT_EQ(get.body, "{}");
  auto put = Call("PUT", "/api/v1/places/987654", R"({"title":"x"})");
  EXPECT_EQ(put.status, 500);
  EXPECT_EQ(put.body, R"({"error":"sql: no rows in result set"})");
}

TEST_F(PlacesApiTest, BodiesAreDecodedAndValidated) {
  struct Case {
    const char* method;
    const char* body;
    int status;
    const char* answer;  // exact, or the start of the answer when it ends in "..."
  };
  // The field names carry the request type, so adding and updating report different ones for the
  // same mistake. An empty title counts as a missing one, while a null parent raises no complaint.
  const Case cases[] = {
      {"POST", "{}", 400, R"([{"field":"AddPlaceRequest.Title","tag":"required","value":""}])"},
      {"POST", R"({"title":"","parent_id":null})", 400,
       R"([{"field":"AddPlaceRequest.Title","tag":"required","value":""}])"},
      {"PUT", R"({"parent_id":null})", 400,
       R"([{"field":"UpdatePlaceRequest.Title","tag":"required","value":""}])"},
      {"POST", R"({"title":7})", 400, R"({"error":"json: ...)"},
      {"POST", R"({"title":"x","parent_id":"1"})", 400, R"({"error":"json: ...)"},
      {"PUT", "{", 400, R"({"error":"json: ...)"},
  };
  // Gives the PUT cases an existing place to aim at, and lets the last check show that no refused
  // body added or renamed anything.
  int64_t id = Add("kept");
  for (const auto& c : cases) {
    std::string path =
        std::string(c.method) == "POST" ? "/api/v1/places" : "/api/v1/places/" + std::to_string(id);
    auto r = Call(c.method, path, c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    std::string_view answer = c.answer;
    if (answer.ends_with("...")) {
      // Drops the three dots and compares only the start, so the parser's own wording after "json:
      // " may vary.
      EXPECT_TRUE(r.body.starts_with(answer.substr(0, answer.size() - 3))) << r.body;
    } else {
      EXPECT_EQ(r.body, answer) << c.body;
    }
  }
  EXPECT_EQ(Titles(testing::Json(Call("GET", "/api/v1/places").body).at("places")), "kept");
}

TEST_F(PlacesApiTest, UpdateReplacesTitleAndParent) {
  int64_t a = Add("a");
  int64_t b = Add("b", a);
  // Leaving out "parent_id" clears the parent, because an update replaces both fields. That takes
  // b out from below a, and only then can a move below b without closing a cycle.
  auto up = Call("PUT", "/api/v1/places/" + std::to_string(b), R"({"title":"b2"})");
  ASSERT_EQ(up.status, 200) << up.body;
  auto moved = testing::Json(up.body);
  EXPECT_EQ(moved.at("title"), "b2");
  EXPECT_EQ(moved.at("parent_id"), nullptr);
  auto down = Call("PUT", "/api/v1/places/" + std::to_string(a),
                   R"({"title":"a","parent_id":)" + std::to_string(b) + "}");
  ASSERT_EQ(down.status, 200) << down.body;
  EXPECT_EQ(testing::Json(down.body).at("parent_id"), b);
  EXPECT_EQ(Shape(testing::Json(Call("GET", "/api/v1/places/tree").body).at("places")), "b2(a)");
}

TEST_F(PlacesApiTest, ParentZeroIsAMissingPlaceForTheKey) {
  // 0 stays a present parent; no place has that identifier, so the key refuses it.
  auto r = Call("POST", "/api/v1/places", R"({"title":"z","parent_id":0})");
  EXPECT_EQ(r.status, 500);
  // The message is PostgreSQL's own, with its quotes escaped for JSON. Only the part before the
  // constraint's name is compared.
  EXPECT_TRUE(r.body.starts_with(
      R"({"error":"insert or update on table \"place\" violates foreign key constraint)"))
      << r.body;
  EXPECT_EQ(Call("GET", "/api/v1/places").body, R"({"places":[]})");
}

TEST_F(PlacesApiTest, PlaceCannotMoveBelowItselfOrADescendant) {
  int64_t a = Add("a");
  int64_t b = Add("b", a);
  int64_t c = Add("c", b);
  struct Case {
    int64_t place, parent;
  };
  // On the chain a, b, c these pairs try a place below itself at the top and at the bottom, below
  // its child, and below its grandchild. Each request also changes the title, so a half-applied
  // update would show in the tree.
  for (const auto& k : {Case{a, a}, Case{a, b}, Case{a, c}, Case{b, c}, Case{c, c}}) {
    auto r = Call("PUT", "/api/v1/places/" + std::to_string(k.place),
                  R"({"title":"renamed","parent_id":)" + std::to_string(k.parent) + "}");
    EXPECT_EQ(r.status, 400) << k.place << " below " << k.parent;
    EXPECT_EQ(r.body, kMoveBelowItself);
  }
  // Nothing changed, not even the titles.
  EXPECT_EQ(Shape(testing::Json(Call("GET", "/api/v1/places/tree").body).at("places")), "a(b(c))");
  // Moving within the rules still works: c beside b, then b below c.
  auto side = Call("PUT", "/api/v1/places/" + std::to_string(c),
                   R"({"title":"c","parent_id":)" + std::to_string(a) + "}");
  EXPECT_EQ(side.status, 200) << side.body;
  // The same move was refused in the loop above. It is accepted now because c no longer hangs
  // below b: the check goes by the parents as they are at that moment.
  auto under = Call("PUT", "/api/v1/places/" + std::to_string(b),
                    R"({"title":"b","parent_id":)" + std::to_string(c) + "}");
  EXPECT_EQ(under.status, 200) << under.body;
  EXPECT_EQ(Shape(testing::Json(Call("GET", "/api/v1/places/tree").body).at("places")), "a(c(b))");
}

TEST_F(PlacesApiTest, OpposingMovesAtOnceNeverCloseACycle) {
  constexpr int kPairs = 50;
  std::vector<std::pair<int64_t, int64_t>> pairs;
  for (int i = 0; i < kPairs; ++i) {
    pairs.emplace_back(Add("a" + std::to_string(i)), Add("b" + std::to_string(i)));
  }
  // Each pair is moved both ways at the same moment: a under b and b under a.
  std::vector<int> statuses(2 * kPairs);
  // Each thread must arrive exactly once or the others wait for ever. Client and body are made
  // before the barrier, so that little but the request itself follows it and the moves overlap as
  // far as possible.
  std::barrier start(2 * kPairs);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2 * kPairs; ++i) {
    threads.emplace_back([&, i] {
      // Two threads share a pair, and the odd or even index sets the direction: thread 6 puts a3
      // below b3, thread 7 puts b3 below a3.
      auto [a, b] = pairs[i / 2];
      int64_t place = i % 2 ? b : a;
      int64_t parent = i % 2 ? a : b;
      HttpClient client(server_->port(), std::chrono::seconds(60));
      std::string body = R"({"title":"moved","parent_id":)" + std::to_string(parent) + "}";
      start.arrive_and_wait();
      // Each thread writes only its own element of a vector that is never resized, so no lock is
      // needed; the results are read after all threads are joined.
      statuses[i] =
          client.Json("PUT", "/api/v1/places/" + std::to_string(place), body, token_).status;
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kPairs; ++i) {
    // Exactly one of the two moves of a pair wins; the other would have closed the cycle.
    std::multiset<int> pair{statuses[2 * i], statuses[2 * i + 1]};
    // A multiset, because either move may win. Two times 200 would mean that a and b are each
    // below the other.
    EXPECT_EQ(pair, (std::multiset<int>{200, 400})) << "pair " << i;
  }
  // Every place still reaches a top-level place.
  auto stranded = db_->Sql(
      "WITH RECURSIVE up(start, id, parent_id, depth) AS ("
      "SELECT id, id, parent_id, 0 FROM place "
      "UNION ALL SELECT up.start, p.id, p.parent_id, up.depth + 1 FROM up "
      "JOIN place p ON p.id = up.parent_id WHERE up.depth < 1000) "
      "SELECT count(*) FROM place WHERE id NOT IN (SELECT start FROM up WHERE parent_id IS NULL)");
  // Counts the places whose walk upwards never meets a null parent. The depth limit in the query
  // ends a walk that runs round a cycle, which UNION ALL alone would never do.
  EXPECT_EQ(*stranded.at(0).at(0), "0");
  // And so the tree holds every pair: the place that moved below the one that stayed.
  auto tree = testing::Json(Call("GET", "/api/v1/places/tree").body).at("places");
  // One root per pair: the refused place keeps its title and stays on top, with the renamed one
  // below it.
  ASSERT_EQ(tree.as_array().size(), static_cast<size_t>(kPairs));
  for (const auto& node : tree.as_array()) {
    EXPECT_NE(node.at("place").at("title"), "moved");
    EXPECT_EQ(Shape(node.at("nested")), "moved");
  }
}

TEST_F(PlacesApiTest, VeryDeepTreeIsAnswered) {
  // Deep enough that code using one stack frame per level, in building or writing the tree, is
  // likely to run out of stack. The rows are inserted by one statement, with identifiers from
  // 1000001 to 1100000.
  constexpr int kDepth = 100000;
  // A chain: each place the only child of the one before.
  db_->Sql(
      "INSERT INTO place (id, parent_id, title) "
      "SELECT 1000000 + g, CASE WHEN g = 1 THEN NULL ELSE 1000000 + g - 1 END, 'p' || g "
      "FROM generate_series(1, $1::int) g",
      {std::to_string(kDepth)});
  auto r = Call("GET", "/api/v1/places/tree");
  ASSERT_EQ(r.status, 200);
  // The expected text, from the flat list (which is shallow enough for any JSON parser): each
  // place object exactly as listed, nested in chain order.
  auto list = testing::Json(Call("GET", "/api/v1/places").body);
  // The list is sorted by title, where p10 comes before p2. Keying by identifier restores the
  // order of the chain, since each child's identifier is one above its parent's.
  std::map<int64_t, std::string> objects;
  for (const auto& p : list.at("places").as_array()) {
    objects[p.at("id").as_int64()] = json::serialize(p);
  }
  ASSERT_EQ(objects.size(), static_cast<size_t>(kDepth));
  // Each place opens an array and an object, the last "nested" is null, and then everything is
  // closed again. With two places P and Q the text is
  // {"places":[{"place":P,"nested":[{"place":Q,"nested":null}]}]}.
  std::string want = R"({"places":)";
  for (const auto& [id, object] : objects) want += R"([{"place":)" + object + R"(,"nested":)";
  want += "null";
  for (int i = 0; i < kDepth; ++i) want += "}]";
  want += "}";
  // A plain comparison, because EXPECT_EQ would print both texts, which are many megabytes long.
  EXPECT_TRUE(r.body == want) << "the tree differs from the chain; it starts "
                              << r.body.substr(0, 200);
  // The server must still be answering after the deep tree; this is the top of the chain.
  EXPECT_EQ(Call("GET", "/api/v1/places/1000001").status, 200);
}

TEST_F(PlacesWithoutParentKeyTest, UnreachablePlacesAreListedButLeftOutOfTheTree) {
  int64_t top = Add("top");
  Add("child", top);
  int64_t orphan =
      SqlId("INSERT INTO place (title, parent_id) VALUES ('orphan', 424242) RETURNING id");
  SqlId("INSERT INTO place (title, parent_id) VALUES ('below orphan', $1) RETURNING id",
        {std::to_string(orphan)});
  // A row's own identifier is known only after the insert, so it becomes its own parent in a
  // second step. The ring below is closed the same way: x first, y below x, then x below y.
  int64_t self = SqlId("INSERT INTO place (title) VALUES ('self') RETURNING id");
  db_->Sql("UPDATE place SET parent_id = id WHERE id = $1", {std::to_string(self)});
  int64_t x = SqlId("INSERT INTO place (title) VALUES ('ring x') RETURNING id");
  int64_t y = SqlId("INSERT INTO place (title, parent_id) VALUES ('ring y', $1) RETURNING id",
                    {std::to_string(x)});
  db_->Sql("UPDATE place SET parent_id = $1 WHERE id = $2", {std::to_string(y), std::to_string(x)});
  SqlId("INSERT INTO place (title, parent_id) VALUES ('below ring', $1) RETURNING id",
        {std::to_string(y)});

  EXPECT_EQ(Titles(testing::Json(Call("GET", "/api/v1/places").body).at("places")),
            "below orphan,below ring,child,orphan,ring x,ring y,self,top");
  // Only what can be reached from a place with a null parent is in the tree, which leaves two of
  // the eight rows.
  EXPECT_EQ(Shape(testing::Json(Call("GET", "/api/v1/places/tree").body).at("places")),
            "top(child)");
  // Rows already on a cycle do not make the ancestor check loop.
  auto r = Call("PUT", "/api/v1/places/" + std::to_string(top),
                R"({"title":"top","parent_id":)" + std::to_string(x) + "}");
  // Going up from x leads to y and back to x without ever meeting top, so the check has to notice
  // the repetition, stop and allow the move.
  EXPECT_EQ(r.status, 200) << r.body;
  auto refused = Call("PUT", "/api/v1/places/" + std::to_string(x),
                      R"({"title":"ring x","parent_id":)" + std::to_string(y) + "}");
  // Refused although y is already the parent of x: going up from y meets x, the place being moved.
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, kMoveBelowItself);
}

TEST_F(PlacesWithoutParentKeyTest, ParentZeroIsStoredAsAParent) {
  auto r = Call("POST", "/api/v1/places", R"({"title":"z","parent_id":0})");
  ASSERT_EQ(r.status, 200) << r.body;
  // Zero is kept as a value and not taken for "no parent".
  EXPECT_EQ(testing::Json(r.body).at("parent_id"), 0);
  // The parent is not null, so z is no top-level place, and with no place 0 nothing leads to it.
  // The list of children below still finds it, as it goes by the stored parent alone.
  EXPECT_EQ(Call("GET", "/api/v1/places/tree").body, R"({"places":null})");
  EXPECT_EQ(Titles(testing::Json(Call("GET", "/api/v1/places/0/nested").body).at("places")), "z");
}

}  // namespace
}  // namespace cubbyhold
