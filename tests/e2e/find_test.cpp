// The find route against the real binary and a scratch PostgreSQL database, and the find
// migration's failure when the extensions cannot be created.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdint>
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

// Every hit as "kind id", in order.
using Hits = std::vector<std::string>;

// Runs find queries over HTTP against a server whose database holds the rows from Seed, and checks
// which hits come back, their order, paths, marks, pictures and errors. Seed keeps the new ids in
// static members; Find turns an answer into its array of hits, Names flattens that to "kind id"
// strings for comparing lists, and HitOf picks one hit to look at its fields. These tests only
// read, so they share the rows and need no order among themselves. The migration test at the end
// stands apart, with its own database, its own role and the admin binary.
class FindTest : public t::ServerSuite<FindTest> {
 public:
  // The ids that Seed stores have to stay valid from one test to the next, so the rows must
  // outlive a single test.
  static constexpr bool kEmptyBeforeEach = false;

 protected:
  // Takes the single cell that a RETURNING id statement yields; cells are text, hence the
  // conversion.
  static int64_t Id(const t::SqlRows& rows) { return std::stoll(*rows.at(0).at(0)); }
  static int64_t AddPlace(const std::string& title, std::optional<int64_t> parent = {}) {
    // Without a parent the parameter is null, which puts the place at the top of the tree.
    t::SqlValue p = parent ? t::SqlValue(std::to_string(*parent)) : std::nullopt;
    return Id(
        db_->Sql("INSERT INTO place (title, parent_id) VALUES ($1, $2) RETURNING id", {title, p}));
  }
  // A thing row does not hold its place: the link is a row of its own in place_thing, and the path
  // of a hit depends on it. The thing goes in first because the link needs its id.
  static int64_t AddThing(int64_t place, const std::string& title,
                          const std::string& description = "") {
    const int64_t id =
        Id(db_->Sql("INSERT INTO thing (title, description) VALUES ($1, $2) RETURNING id",
                    {title, description}));
    db_->Sql("INSERT INTO place_thing (place_id, thing_id) VALUES ($1, $2)",
             {std::to_string(place), std::to_string(id)});
    return id;
  }
  static int64_t AddTag(const std::string& title) {
    return Id(db_->Sql("INSERT INTO tag (title, style) VALUES ($1, 'red') RETURNING id", {title}));
  }
  static void AddImage(int64_t thing, const std::string& image) {
    db_->Sql("INSERT INTO thing_image (thing_id, image) VALUES ($1, $2)",
             {std::to_string(thing), image});
  }

 public:
  // House > Kitchen > Верхняя полка, and House > Lamp corner, Garage at the top.
  static void Seed() {
    // Parents come before their children, since each child is inserted with the id of its parent.
    house_ = AddPlace("House");
    kitchen_ = AddPlace("Kitchen", house_);
    shelf_ = AddPlace("Верхняя полка", kitchen_);
    corner_ = AddPlace("Lamp corner", house_);
    garage_ = AddPlace("Garage");
    lamp_ = AddThing(kitchen_, "Lamp");
    desk_lamp_ = AddThing(shelf_, "Desk lamp");
    // The word lamp is only in the description here, so this thing can be found by it in no other
    // way.
    box_ = AddThing(garage_, "Box", "spare lamp bulbs inside");
    // This title and the next share "creme" once accents are folded, while only this one has
    // "brulee"; that lets a query tell them apart.
    creme_ = AddThing(kitchen_, "Crème brûlée dish");
    caramel_ = AddThing(kitchen_, "Creme caramel");
    tree_ = AddThing(house_, "Ёлка");
    toy_tree_ = AddThing(house_, "елка игрушечная");
    // 1000 and a1b are decoys: read as LIKE patterns, 100% and a_b would match them too.
    thousand_ = AddThing(garage_, "1000");
    percent_ = AddThing(garage_, "100% wool scarf");
    a1b_ = AddThing(garage_, "a1b");
    a_b_ = AddThing(garage_, "a_b box");
    // The stored title has one backslash; the second is C++ escaping.
    slash_ = AddThing(garage_, "back\\slash");
    // 25 is more than the 20 hits given without a limit, so both the default and a larger limit
    // show in the count.
    for (int i = 1; i <= 25; ++i) AddThing(garage_, "Widget " + std::to_string(i));
    lamp_tag_ = AddTag("lamp");
    // The file names sort against the order of insertion, so picking a picture by name instead of
    // by id would give the .png and fail.
    AddImage(lamp_, "/files/20240101_000000_second.jpg");
    AddImage(lamp_, "/files/20240101_000000_first.png");
    // The lower id is the first inserted: the picture of the lamp is .jpg's.
    first_image_ = "/files/20240101_000000_second-small.jpg";
  }

 protected:
  t::Response Get(const std::string& target) {
    return http_.Get(target, {t::Bearer(t::TokenFor("tester"))});
  }
  // The query goes into the target as it is, so callers percent-encode it themselves.
  json::array Find(const std::string& query) {
    auto r = Get("/api/v1/find?" + query);
    EXPECT_EQ(r.status, 200) << query << ": " << r.body;
    // An error body has no "hits", so reading on would throw and hide the failure just recorded.
    // ASSERT cannot be used here, as it needs a function that returns void.
    if (r.status != 200) return {};
    return t::Json(r.body).at("hits").as_array();
  }
  // The kind is part of the name because places, things and tags have separate tables, whose ids
  // may coincide.
  static Hits Names(const json::array& hits) {
    Hits out;
    for (const auto& h : hits) {
      out.push_back(std::string(h.at("kind").as_string()) + " " +
                    std::to_string(h.at("id").as_int64()));
    }
    return out;
  }
  static std::string Thing(int64_t id) { return "thing " + std::to_string(id); }
  static std::string Place(int64_t id) { return "place " + std::to_string(id); }
  static std::string Tag(int64_t id) { return "tag " + std::to_string(id); }
  static bool Has(const Hits& hits, const std::string& name) {
    return std::find(hits.begin(), hits.end(), name) != hits.end();
  }
  // Gives a pointer into the caller's array, or nullptr when the hit is absent. The array must
  // stay alive while the pointer is used, so keep the result of Find in a variable.
  static const json::object* HitOf(const json::array& hits, const std::string& name) {
    for (const auto& h : hits) {
      if (std::string(h.at("kind").as_string()) + " " + std::to_string(h.at("id").as_int64()) ==
          name)
        return &h.as_object();
    }
    return nullptr;
  }

  // Static because GoogleTest builds a new fixture object for each test, while the rows belong to
  // them all.
  static int64_t house_, kitchen_, shelf_, corner_, garage_, lamp_, desk_lamp_, box_, creme_,
      caramel_, tree_, toy_tree_, thousand_, percent_, a1b_, a_b_, slash_, lamp_tag_;
  static std::string first_image_;
  t::HttpClient http_{server_->port()};
};

int64_t FindTest::house_, FindTest::kitchen_, FindTest::shelf_, FindTest::corner_,
    FindTest::garage_, FindTest::lamp_, FindTest::desk_lamp_, FindTest::box_, FindTest::creme_,
    FindTest::caramel_, FindTest::tree_, FindTest::toy_tree_, FindTest::thousand_,
    FindTest::percent_, FindTest::a1b_, FindTest::a_b_, FindTest::slash_, FindTest::lamp_tag_;
std::string FindTest::first_image_;

// Comparing whole lists also proves that nothing else is found, not even the other things in the
// kitchen.
TEST_F(FindTest, ExactThingTitleFirstThenTagsPlacesAndDescriptions) {
  // Scores: thing title 3 (exact), tag 2.7 (exact), thing title with the word, place title with
  // the word, and the description that mentions it last.
  EXPECT_EQ(Names(Find("q=lamp")),
            (Hits{Thing(lamp_), Tag(lamp_tag_), Thing(desk_lamp_), Place(corner_), Thing(box_)}));
  EXPECT_EQ(Names(Find("q=LAMP")), Names(Find("q=lamp")));
  const auto hits = Find("q=lamp");
  for (size_t i = 1; i < hits.size(); ++i) {
    // Strictly greater: no two of these hits tie, so the order expected above does not rest on a
    // tie-break.
    EXPECT_GT(hits[i - 1].at("score").to_number<double>(), hits[i].at("score").to_number<double>());
  }
}

// Only membership is checked, because a tolerant search may bring further hits and their order is
// not the point here.
TEST_F(FindTest, FoundDespiteAccentsAndTypos) {
  struct Case {
    std::string query;
    std::vector<std::string> found;  // among the hits
    std::vector<std::string> absent;
  };
  // BR%C3%9BL%C3%89E is BRÛLÉE, which must fold both case and accents to reach the dish. "lamb"
  // has a wrong letter and "lapm" two swapped ones, and "lamp desk" names the words of "Desk lamp"
  // in the other order.
  const std::vector<Case> cases = {
      {"q=creme", {Thing(creme_), Thing(caramel_)}, {}},
      {"q=cr%C3%A8me", {Thing(creme_), Thing(caramel_)}, {}},
      {"q=BR%C3%9BL%C3%89E", {Thing(creme_)}, {Thing(caramel_)}},
      {"q=%D1%91%D0%BB%D0%BA%D0%B0", {Thing(tree_), Thing(toy_tree_)}, {}},  // ёлка
      {"q=%D0%B5%D0%BB%D0%BA%D0%B0", {Thing(tree_), Thing(toy_tree_)}, {}},  // елка
      {"q=%D0%81%D0%9B%D0%9A%D0%90", {Thing(tree_), Thing(toy_tree_)}, {}},  // ЁЛКА
      {"q=lamb", {Thing(lamp_), Thing(desk_lamp_), Tag(lamp_tag_)}, {}},
      {"q=lapm", {Thing(lamp_), Thing(desk_lamp_), Tag(lamp_tag_)}, {}},
      {"q=lamp+desk", {Thing(desk_lamp_)}, {}},
      {"q=%D0%BF%D0%BE%D0%BB%D0%BA%D0%B0", {Place(shelf_)}, {}},  // полка
      {"q=corner", {Place(corner_)}, {Thing(lamp_)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const Hits hits = Names(Find(c.query));
    for (const auto& f : c.found) EXPECT_TRUE(Has(hits, f)) << f;
    for (const auto& a : c.absent) EXPECT_FALSE(Has(hits, a)) << a;
  }
}

TEST_F(FindTest, WildcardsAndShortTexts) {
  // % and _ match themselves: were they wildcards, the shorter 1000 and a1b would rank first.
  struct Case {
    std::string query;
    Hits hits;
  };
  // %25 is a percent sign and %5C a backslash. As a wildcard pattern, "c%e" would match "Creme
  // caramel", so its empty answer shows that the sign is taken literally. With limit=1 only the
  // best hit counts.
  const std::vector<Case> cases = {
      {"q=100%25&limit=1", {Thing(percent_)}},
      {"q=a_b&limit=1", {Thing(a_b_)}},
      {"q=k%5Cs&limit=1", {Thing(slash_)}},
      {"q=c%25e", {}},
      {"q=%25+wool&limit=1", {Thing(percent_)}},
      {"q=_b+box&limit=1", {Thing(a_b_)}},
      // One character looks for a word that begins with it.
      {"q=%25", {}},
      {"q=_", {}},
      // A combining accent alone folds to nothing and finds nothing.
      {"q=%CC%81", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Names(Find(c.query)), c.hits);
  }
}

// A path runs from the outermost place inwards. For a thing it ends with the place that holds it;
// for a place it stops at the parent and leaves out the place itself; for a tag it is empty.
TEST_F(FindTest, PathsTitlesAndPictures) {
  const auto hits = Find("q=lamp");
  auto path = [](const json::object* hit) {
    std::vector<std::pair<int64_t, std::string>> out;
    for (const auto& p : hit->at("path").as_array()) {
      out.emplace_back(p.at("id").as_int64(), std::string(p.at("title").as_string()));
    }
    return out;
  };
  using Path = std::vector<std::pair<int64_t, std::string>>;
  const json::object* lamp = HitOf(hits, Thing(lamp_));
  const json::object* desk = HitOf(hits, Thing(desk_lamp_));
  const json::object* corner = HitOf(hits, Place(corner_));
  const json::object* tag = HitOf(hits, Tag(lamp_tag_));
  const json::object* box = HitOf(hits, Thing(box_));
  // Ends the test before a missing hit is dereferenced below.
  ASSERT_TRUE(lamp && desk && corner && tag && box);
  EXPECT_EQ(path(lamp), (Path{{house_, "House"}, {kitchen_, "Kitchen"}}));
  EXPECT_EQ(path(desk),
            (Path{{house_, "House"}, {kitchen_, "Kitchen"}, {shelf_, "Верхняя полка"}}));
  EXPECT_EQ(path(corner), (Path{{house_, "House"}}));
  EXPECT_EQ(path(tag), Path{});
  EXPECT_EQ(path(box), (Path{{garage_, "Garage"}}));
  const auto garage = Find("q=garage");
  ASSERT_TRUE(HitOf(garage, Place(garage_)));
  EXPECT_EQ(path(HitOf(garage, Place(garage_))), Path{});

  // The stored name ends in second.jpg and the answer in second-small.jpg: the hit carries the
  // small variant. The others have no image row and give null.
  EXPECT_EQ(lamp->at("picture"), json::value(first_image_));
  EXPECT_TRUE(desk->at("picture").is_null());
  EXPECT_TRUE(corner->at("picture").is_null());
  EXPECT_TRUE(tag->at("picture").is_null());

  EXPECT_EQ(desk->at("title"), "Desk lamp");
  EXPECT_EQ(box->at("title"), "Box");
  // "spare " takes positions 0 to 5, so lamp starts at 6 and ends before 10. The two raw literals
  // join into one JSON text.
  EXPECT_EQ(box->at("match"), json::parse(R"({"field":"description","text":"spare lamp bulbs )"
                                          R"(inside","start":6,"end":10})"));
}

// Marks are half-open ranges counted in code points of the stored title. In "Верхняя полка" seven
// letters and a space come before полка, so it spans 8 to 13; counted in UTF-8 bytes it would be
// 15 to 25.
TEST_F(FindTest, MarksInCodePoints) {
  struct Case {
    std::string query;
    std::string hit;
    std::string text;
    int64_t start, end;
  };
  const std::vector<Case> cases = {
      {"q=brulee", Thing(creme_), "Crème brûlée dish", 6, 12},
      {"q=cr%C3%A8me", Thing(creme_), "Crème brûlée dish", 0, 5},
      {"q=%D1%91%D0%BB%D0%BA%D0%B0", Thing(toy_tree_), "елка игрушечная", 0, 4},
      {"q=lapm", Thing(desk_lamp_), "Desk lamp", 5, 9},
      {"q=%D0%BF%D0%BE%D0%BB%D0%BA%D0%B0", Place(shelf_), "Верхняя полка", 8, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto hits = Find(c.query);
    const json::object* hit = HitOf(hits, c.hit);
    ASSERT_TRUE(hit);
    const json::object want = {
        {"field", "title"}, {"text", c.text}, {"start", c.start}, {"end", c.end}};
    // The text is the title as stored, accents included, even when the query was typed without
    // them.
    EXPECT_EQ(hit->at("match"), want);
  }
}

TEST_F(FindTest, HitShape) {
  auto r = Get("/api/v1/find?q=creme+brulee&limit=1");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  const json::value body = t::Json(r.body);
  ASSERT_EQ(body.as_object().size(), 1u);
  const json::object& hit = body.at("hits").as_array().at(0).as_object();
  std::vector<std::string> keys;
  for (const auto& kv : hit) keys.emplace_back(kv.key());
  // Boost.JSON objects keep the order in which keys were inserted or parsed, so this pins the
  // order of the keys as well as their names.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"kind", "id", "title", "path", "match", "score", "picture"}));
  EXPECT_EQ(hit.at("kind"), "thing");
  EXPECT_EQ(hit.at("id"), creme_);
  EXPECT_TRUE(hit.at("score").is_number());

  auto head = http_.Do("HEAD", "/api/v1/find?q=lamp", {t::Bearer(t::TokenFor("tester"))});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // The same request without a token is refused.
  EXPECT_EQ(http_.Get("/api/v1/find?q=lamp").status, 403);
}

TEST_F(FindTest, Limits) {
  struct Case {
    std::string query;
    size_t hits;
  };
  // %2B5 decodes to "+5": a leading plus sign is accepted in the limit.
  const std::vector<Case> cases = {
      {"q=widget", 20},        {"q=widget&limit=100", 25}, {"q=widget&limit=3", 3},
      {"q=widget&limit=1", 1}, {"q=widget&limit=%2B5", 5}, {"q=nothing+like+this", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Find(c.query).size(), c.hits);
  }
  // 200 code points are fine, each of them two bytes.
  std::string two_hundred;
  // This is the longest text accepted; BadQueries sends one more character and expects a 400.
  for (int i = 0; i < 200; ++i) two_hundred += "%C3%A9";
  EXPECT_EQ(Get("/api/v1/find?q=" + two_hundred).status, 200);
}

// A word written again right after itself (in any letter case) is searched once: the answer is
// the single word's, byte for byte.
TEST_F(FindTest, AWordRepeatedAnswersLikeTheWordOnce) {
  // Joins the word to itself, so "lamp" three times gives "lamp+lamp+lamp", where each plus is a
  // space.
  auto repeated = [](const std::string& word, int times, const std::string& gap = "+") {
    std::string out = word;
    for (int i = 1; i < times; ++i) out += gap + word;
    return out;
  };
  // The counts keep each text within the limit of 200 characters: 40 times "lamp" with 39 gaps is
  // 199, 28 times "widget" is 195 and 50 times "old" is 199. Other cases mix letter case, double
  // the gap or put spaces at the ends.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"lamp", repeated("lamp", 40)},
      {"widget", repeated("widget", 28)},
      {"old", repeated("old", 50)},
      {"lapm", "lapm+LAPM++Lapm"},
      {"%D0%81%D0%BB%D0%BA%D0%B0", "%D0%81%D0%BB%D0%BA%D0%B0+%D1%91%D0%BB%D0%BA%D0%B0"},
      {"desk+lamp", "desk+desk+lamp+lamp+LAMP"},
      {"box", "++box+box++"},
  };
  for (const auto& [once, again] : cases) {
    auto single = Get("/api/v1/find?q=" + once);
    auto many = Get("/api/v1/find?q=" + again);
    EXPECT_EQ(single.status, 200) << once << ": " << single.body;
    EXPECT_EQ(many.status, 200) << again << ": " << many.body;
    // Equal bodies mean that scores, marks and order agree too, not just the set of hits.
    EXPECT_EQ(many.body, single.body) << again;
  }
}

TEST_F(FindTest, BadQueries) {
  std::string long_q;
  for (int i = 0; i < 201; ++i) long_q += "%C3%A9";
  struct Case {
    std::string query;
    std::string error;
  };
  // %E3%80%80 is the ideographic space, so blank means more than ASCII spaces. %C2%85 is a control
  // character above ASCII. Among the broken encodings, %C3 is cut short, %C0%AF is overlong and
  // %ED%A0%80 is a surrogate. The last limit does not fit in 64 bits and must get the same message
  // as any other bad number.
  const std::vector<Case> cases = {
      {"", "q is required"},
      {"limit=5", "q is required"},
      {"q=", "q must not be empty"},
      {"q", "q must not be empty"},
      {"q=+%20%E3%80%80", "q must not be empty"},
      {"q=" + long_q, "q must be at most 200 characters"},
      {"q=a%00b", "q must be UTF-8 text without control characters"},
      {"q=a%09b", "q must be UTF-8 text without control characters"},
      {"q=a%7F", "q must be UTF-8 text without control characters"},
      {"q=a%C2%85", "q must be UTF-8 text without control characters"},
      {"q=%FF", "q must be UTF-8 text without control characters"},
      {"q=%C3", "q must be UTF-8 text without control characters"},
      {"q=%C0%AF", "q must be UTF-8 text without control characters"},
      {"q=%ED%A0%80", "q must be UTF-8 text without control characters"},
      {"q=%ZZ", "the query string is malformed"},
      {"q=a&q=b", "q may be given once"},
      {"q=a&limit=1&limit=2", "limit may be given once"},
      {"q=a&limit=0", "limit must be an integer from 1 to 100"},
      {"q=a&limit=101", "limit must be an integer from 1 to 100"},
      {"q=a&limit=-1", "limit must be an integer from 1 to 100"},
      {"q=a&limit=1.5", "limit must be an integer from 1 to 100"},
      {"q=a&limit=0x10", "limit must be an integer from 1 to 100"},
      {"q=a&limit=", "limit must be an integer from 1 to 100"},
      {"q=a&limit=99999999999999999999", "limit must be an integer from 1 to 100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = Get("/api/v1/find?" + c.query);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, json::serialize(json::object{{"error", c.error}}));
  }
}

// A role that may not create extensions in its database: migrate stops at the find migration
// with one line that names the extension and the package, and goes on once it may.
TEST(FindMigrationTest, ExtensionThatCannotBeCreated) {
  auto db = t::CreateScratchDatabase(false);
  // Roles belong to the whole PostgreSQL server, not to one database, so the process id keeps
  // parallel runs apart.
  const std::string role = "cubbyhold_find_" + std::to_string(::getpid());
  const std::string password = "find-role-password";
  const cubbyhold::services::db::Settings admin = t::ServerSettings();
  // A role left behind by an earlier run with the same process id would make CREATE ROLE fail.
  t::Sql(admin, "DROP ROLE IF EXISTS " + role);
  t::Sql(admin, "CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "'");
  // Enough for the tables, not for extensions: CREATE on the schema, not on the database.
  db->Sql("GRANT CREATE ON SCHEMA public TO " + role);

  t::ServerConfig config = t::DefaultConfig(db->settings());
  config.binary = CUBBYHOLD_ADMIN_BINARY;
  // The migration has to run as the restricted role; with the scratch database's own user the
  // refusal might never come.
  config.settings["DB_USER"] = role;
  config.settings["DB_PASSWORD"] = password;
  config.args = {"-config", "../../.env", "migrate"};

  cubbyhold::services::db::Settings as_role = db->settings();
  as_role.user = role;
  as_role.password = password;
  // Connects as the restricted role and counts the record of the find migration: 0 before it
  // succeeds, 1 after.
  auto applied_0004 = [&] {
    return t::Sql(as_role, "SELECT count(*) FROM schema_migrations WHERE version = '0004_find'");
  };

  const t::ExitResult refused = t::RunToExit(config);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.stderr_text,
            "cubbyhold-admin: 0004_find: cannot create the PostgreSQL extension unaccent "
            "(permission denied to create extension \"unaccent\"): it comes with the Debian "
            "package postgresql-contrib, and the database owner may create it\n");
  EXPECT_EQ(applied_0004(), (t::SqlRows{{"0"}}));
  // The refused run must leave neither extension behind, so that the next one starts the migration
  // afresh.
  EXPECT_EQ(db->Sql("SELECT count(*) FROM pg_extension WHERE extname IN ('unaccent', 'pg_trgm')"),
            (t::SqlRows{{"0"}}));

  // For these two extensions PostgreSQL accepts CREATE on the current database in place of
  // superuser rights, so this grant alone lets the same command succeed.
  db->Sql("GRANT CREATE ON DATABASE " + db->name() + " TO " + role);
  const t::ExitResult applied = t::RunToExit(config);
  EXPECT_EQ(applied.status, 0) << applied.stderr_text;
  EXPECT_EQ(applied_0004(), (t::SqlRows{{"1"}}));

  // The database goes first: PostgreSQL will not drop a role that still owns objects or holds
  // privileges, and this role has both there.
  db.reset();
  t::Sql(admin, "DROP ROLE " + role);
}

}  // namespace
