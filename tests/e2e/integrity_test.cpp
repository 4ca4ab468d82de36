// What no request may do to the data, over real HTTP against the server binary and PostgreSQL:
// make a place its own ancestor, hold a connection forever, lose a thing to a racing deletion,
// act with a token meant for another holder of a user name, or store less text than was sent.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <iostream>
#include <latch>
#include <map>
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
using namespace std::chrono_literals;
using testing::HeaderList;
using testing::Response;

constexpr int kPoolSize = 4;

class IntegrityTest : public testing::ServerSuite<IntegrityTest> {
 public:
  static void Configure(testing::ServerConfig& config) {
    config.settings["DB_MAX_OPEN_CONNS"] = std::to_string(kPoolSize);
    config.settings["DB_STATEMENT_TIMEOUT"] = "2";
  }

 protected:
  Response Call(std::string_view method, std::string_view target, std::string_view body = {},
                std::string token = testing::TokenFor("tester")) {
    if (body.empty()) return client_.Do(std::string(method), target, {testing::Bearer(token)});
    return client_.Json(method, target, body, token);
  }

  testing::HttpClient client_{server_->port(), 30s};
};

// ---- A place is never its own ancestor ----

TEST_F(IntegrityTest, NoRouteMakesAPlaceItsOwnAncestor) {
  const std::string root = MakePlace("p");
  const std::string child = MakePlace("p", root);
  // Identities are handed out in order: the next POST gets the id after the last one.
  const std::string last = One("SELECT max(id) FROM place");
  const std::string next = std::to_string(std::stoll(last) + 1);
  struct Case {
    std::string name, method, target, body, error;
  };
  const Case cases[] = {
      {"POST naming the new row's id", "POST", "/api/v1/places",
       R"({"title":"self","parent_id":)" + next + "}", "a place cannot be its own parent"},
      {"PUT below itself", "PUT", "/api/v1/places/" + root,
       R"({"title":"r","parent_id":)" + root + "}",
       "a place cannot be moved below itself or one of its descendants"},
      {"PUT below its child", "PUT", "/api/v1/places/" + root,
       R"({"title":"r","parent_id":)" + child + "}",
       "a place cannot be moved below itself or one of its descendants"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Call(c.method, c.target, c.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, R"({"error":")" + c.error + R"("})");
  }
  EXPECT_EQ(One("SELECT count(*) FROM place WHERE parent_id = id"), "0");
  EXPECT_EQ(One("SELECT count(*) FROM place"), "2");
  // The schema refuses it whoever writes.
  auto direct = db_->TrySql("INSERT INTO place (id, title, parent_id) VALUES (999, 'x', 999)");
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().sqlstate, "23514");
  // And a POST with an ordinary parent still works.
  auto ok = Call("POST", "/api/v1/places", R"({"title":"leaf","parent_id":)" + child + "}");
  EXPECT_EQ(ok.status, 200) << ok.body;
}

// ---- No statement runs forever ----

TEST_F(IntegrityTest, AListingOverACycleEndsAtOnceAndFreesItsConnection) {
  // A cycle of two, written past the service (the row CHECK only stops a place naming itself).
  const std::string a = MakePlace("p");
  const std::string b = MakePlace("p", a);
  db_->Sql("UPDATE place SET parent_id = $1 WHERE id = $2", {b, a});

  // More listings than the pool has connections: the walk down the tree ends on the cycle, so
  // each answers at once and gives its connection back.
  constexpr int kListings = kPoolSize + 2;
  std::vector<Response> answers(kListings);
  std::vector<std::thread> threads;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kListings; ++i) {
    threads.emplace_back([&, i] {
      testing::HttpClient own(server_->port(), 60s);
      try {
        answers[i] =
            own.Get("/api/v1/images/place/" + a, {testing::Bearer(testing::TokenFor("t"))});
      } catch (const std::exception& e) {
        answers[i].body = e.what();  // no answer in time: status 0
      }
    });
  }
  for (auto& t : threads) t.join();
  const auto took = std::chrono::steady_clock::now() - start;
  for (const auto& r : answers) {
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"images":[]})");
  }
  EXPECT_LT(took, 2s);

  auto places = Call("GET", "/api/v1/places");
  EXPECT_EQ(places.status, 200);
  EXPECT_EQ(One("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                "state = 'active' AND query LIKE 'WITH RECURSIVE%'"),
            "0");
}

// ---- Deletions and moves serialise ----

TEST_F(IntegrityTest, DeletingAPlaceWhileAThingMovesNeverLosesAMovedThing) {
  constexpr int kTrials = 240;
  // Trial g deletes place D+g while thing D+g moves: out of it to O+g when g is even (the thing
  // starts there), into it from O+g when g is odd. Every trial has rows of its own.
  constexpr int kD = 100000, kO = 200000;
  const std::string n = std::to_string(kTrials);
  db_->Sql(
      "INSERT INTO place (id, title) SELECT $1::int + g, 'doomed' FROM "
      "generate_series(0, $3::int - 1) g UNION ALL SELECT $2::int + g, 'other' FROM "
      "generate_series(0, $3::int - 1) g",
      {std::to_string(kD), std::to_string(kO), n});
  db_->Sql(
      "INSERT INTO thing (id, title) SELECT $1::int + g, 't' FROM "
      "generate_series(0, $2::int - 1) g",
      {std::to_string(kD), n});
  db_->Sql(
      "INSERT INTO place_thing (thing_id, place_id) SELECT $1::int + g, CASE WHEN g % 2 = 0 "
      "THEN $1::int + g ELSE $2::int + g END FROM generate_series(0, $3::int - 1) g",
      {std::to_string(kD), std::to_string(kO), n});

  std::vector<int> deleted(kTrials), moved(kTrials);
  testing::HttpClient remover_client(server_->port(), 30s), mover_client(server_->port(), 30s);
  const std::string token = testing::TokenFor("t");
  for (int g = 0; g < kTrials; ++g) {
    const std::string target = std::to_string((g % 2 == 0 ? kO : kD) + g);
    std::latch go(2);
    std::thread remover([&] {
      go.arrive_and_wait();
      deleted[g] =
          remover_client
              .Do("DELETE", "/api/v1/places/" + std::to_string(kD + g), {testing::Bearer(token)})
              .status;
    });
    std::thread mover([&] {
      go.arrive_and_wait();
      moved[g] = mover_client
                     .Json("PUT", "/api/v1/things/" + std::to_string(kD + g),
                           R"({"title":"t","description":"","place_id":)" + target + "}", token)
                     .status;
    });
    remover.join();
    mover.join();
  }

  // Where each trial's thing is now (NULL: gone), and whether its place still exists.
  auto rows = db_->Sql(
      "SELECT g, (SELECT place_id - $1::int FROM place_thing WHERE thing_id = $1::int + g), "
      "EXISTS (SELECT 1 FROM place WHERE id = $1::int + g) FROM generate_series(0, $2::int - 1) g "
      "ORDER BY g",
      {std::to_string(kD), n});
  std::map<std::string, int> outcomes;  // printed: which orders the trials met
  for (int g = 0; g < kTrials; ++g) {
    SCOPED_TRACE("trial " + std::to_string(g));
    const bool out = g % 2 == 0;
    ++outcomes[std::string(out ? "out" : "in") + ", move " + std::to_string(moved[g])];
    // The offset of the place that holds the thing: 0 the doomed one, kO - kD the other.
    const std::optional<std::string> now_in = rows.at(g).at(1);
    const std::string other = std::to_string(kO - kD + g);
    const std::string doomed = std::to_string(g);
    // The place has no children, so its deletion always goes through.
    EXPECT_EQ(deleted[g], 200);
    EXPECT_EQ(rows.at(g).at(2), "f");
    if (out && moved[g] == 200) {
      // A move out that answered 200 leaves the thing where it went.
      EXPECT_EQ(now_in, other);
    } else if (out) {
      // One that came too late finds the thing gone with its place.
      EXPECT_EQ(moved[g], 400);
      EXPECT_EQ(now_in, std::nullopt);
    } else if (moved[g] == 200) {
      // A move in that came first is deleted with the place.
      EXPECT_EQ(now_in, std::nullopt);
    } else {
      // One that came too late fails, and the thing stays where it was.
      EXPECT_EQ(moved[g], 500);
      EXPECT_EQ(now_in, other);
    }
    EXPECT_NE(now_in, doomed);
  }
  // Nothing is left half-deleted.
  EXPECT_EQ(One("SELECT count(*) FROM thing t LEFT JOIN place_thing pt ON pt.thing_id = t.id "
                "WHERE pt.thing_id IS NULL"),
            "0");
  for (const auto& [outcome, count] : outcomes) std::cout << outcome << ": " << count << "\n";
}

// ---- Tokens against the current holder of a name ----

class TokensTest : public IntegrityTest {
 protected:
  Response AddUser(const std::string& name, const std::string& password) {
    json::object body{{"username", name}, {"password", password}};
    return Call("POST", "/api/v1/users", json::serialize(body));
  }
  std::string Login(const std::string& name, const std::string& password) {
    json::object body{{"username", name}, {"password", password}};
    auto r = client_.Json("POST", "/api/v1/auth/login", json::serialize(body));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? std::string(testing::Json(r.body).at("token").as_string()) : "";
  }
  Response Check(const std::string& token) {
    return client_.Get("/api/v1/auth/check", {testing::Bearer(token)});
  }
  Response Update(const std::string& body, const std::string& token) {
    return client_.Json("PUT", "/api/v1/users", body, token);
  }
  // A token of ours for the name, issued at the Unix second given (the lifetime is 3600).
  static std::string IssuedAt(const std::string& name, int64_t second) {
    json::object claims;
    claims["exp"] = second + 3600;
    claims["name"] = name;
    return testing::MakeToken(claims, testing::kTestJwtKey);
  }
  static int64_t NameSetSecond(const std::string& name) {
    return std::stoll(
        One("SELECT floor(extract(epoch FROM name_set_at))::bigint FROM \"user\" "
            "WHERE username = $1",
            {name}));
  }
};

TEST_F(TokensTest, ATokenFromBeforeTheRowGotItsNameIsRefusedOnBothUserRoutes) {
  ASSERT_EQ(AddUser("gail", "pw").status, 200);
  const std::string first = Login("gail", "pw");
  // Right after the creation, login's token is good: it is dated after the name was set.
  EXPECT_EQ(Check(first).status, 200);
  const int64_t created = NameSetSecond("gail");
  ASSERT_EQ(Update(R"({"username":"gwen"})", first).status, 200);
  const int64_t renamed = NameSetSecond("gwen");
  const std::string after = Login("gwen", "pw");

  struct Case {
    std::string name, token;
    int check, update;
  };
  const Case cases[] = {
      {"the token used for the rename", first, 403, 400},
      {"a token for the new name from before the rename", IssuedAt("gwen", created), 403, 400},
      // Its second is the rename's: it may have been issued just before it.
      {"a token of the rename's own second", IssuedAt("gwen", renamed), 403, 400},
      {"a token of the next second", IssuedAt("gwen", renamed + 1), 200, 200},
      {"login's token after the rename", after, 200, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto check = Check(c.token);
    EXPECT_EQ(check.status, c.check);
    EXPECT_EQ(check.body, c.check == 200 ? R"({"username":"gwen"})" : "{}");
    auto update = Update(R"({"password":"pw"})", c.token);
    EXPECT_EQ(update.status, c.update);
    EXPECT_EQ(update.body, "{}");
  }
  // A password change leaves the name's time alone, so the same token keeps working.
  EXPECT_EQ(NameSetSecond("gwen"), renamed);
  EXPECT_EQ(Check(after).status, 200);
}

TEST_F(TokensTest, TheOldTokenOfARenamedUserCannotTakeOverTheNextHolderOfTheName) {
  ASSERT_EQ(AddUser("bob", "first").status, 200);
  const std::string old_token = Login("bob", "first");
  ASSERT_EQ(Update(R"({"username":"robert"})", old_token).status, 200);
  ASSERT_EQ(AddUser("bob", "second").status, 200);

  auto check = Check(old_token);
  EXPECT_EQ(check.status, 403);
  EXPECT_EQ(check.body, "{}");
  auto takeover = Update(R"({"password":"stolen"})", old_token);
  EXPECT_EQ(takeover.status, 400);
  EXPECT_EQ(takeover.body, "{}");
  // The new bob keeps his password, and his own login works on both routes.
  const std::string own = Login("bob", "second");
  EXPECT_EQ(Check(own).body, R"({"username":"bob"})");
  EXPECT_EQ(Update(R"({"password":"second"})", own).status, 200);
}

// ---- Text with a NUL byte ----

TEST_F(IntegrityTest, TextWithANulByteIsRefusedWhereverItArrives) {
  const std::string place = MakePlace("p");
  const std::string thing = MakeThing(place, "t");
  const std::string boundary = "nul-test-boundary";
  auto form = [&](const std::string& field, const std::string& value, const std::string& filename) {
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field +
                       "\"\r\n\r\n" + value + "\r\n";
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"" +
            filename + "\"\r\nContent-Type: image/png\r\n\r\nnot an image\r\n";
    return body + "--" + boundary + "--\r\n";
  };
  const std::string nul(1, '\0');
  struct Case {
    std::string name, method, target, content_type, body;
    int status;
    std::string answer;
    bool whole = true;  // otherwise the answer's beginning
  };
  const Case cases[] = {
      {"login name", "POST", "/api/v1/auth/login", "application/json",
       R"({"username":"alice\u0000zzz","password":"pw"})", 400,
       R"({"error":"json: field LoginRequest.username contains a NUL byte"})"},
      {"place title", "POST", "/api/v1/places", "application/json", R"({"title":"a\u0000b"})", 400,
       R"({"error":"json: field AddPlaceRequest.title contains a NUL byte"})"},
      {"thing description", "PUT", "/api/v1/things/" + thing, "application/json",
       R"({"title":"t","description":"x\u0000","place_id":)" + place + "}", 400,
       R"({"error":"json: field UpdateThingRequest.description contains a NUL byte"})"},
      {"tag style", "POST", "/api/v1/tags", "application/json", R"({"title":"t","style":"\u0000"})",
       400, R"({"error":"json: field AddTagRequest.style contains a NUL byte"})"},
      {"user name", "PUT", "/api/v1/users", "application/json", R"({"username":"x\u0000y"})", 400,
       R"({"error":"json: field UpdateUserRequest.username contains a NUL byte"})"},
      {"form field", "POST", "/api/v1/images", "multipart/form-data; boundary=" + boundary,
       form("place_id", place + nul + "9", "a.png"), 400,
       R"({"error":"multipart: field place_id contains a NUL byte"})"},
      // A part's header line may not hold a NUL at all, so the file name never gets one.
      {"file name", "POST", "/api/v1/images", "multipart/form-data; boundary=" + boundary,
       form("place_id", place, "a" + nul + ".png"), 400,
       R"({"error":"malformed MIME header line: )", false},
      // Integer parameters are matched undecoded: the route does not match.
      {"integer path parameter", "GET", "/api/v1/places/" + place + "%00", "", "", 404,
       R"({"error":"Cannot GET /api/v1/places/)" + place + R"(%00"})"},
      {"search path parameter", "GET", "/api/v1/things/search/abc%00def", "", "", 400, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderList headers{testing::Bearer(testing::TokenFor("tester"))};
    if (!c.content_type.empty()) headers.emplace_back("Content-Type", c.content_type);
    auto r = client_.Do(c.method, c.target, std::move(headers), c.body);
    EXPECT_EQ(r.status, c.status);
    if (c.whole) {
      EXPECT_EQ(r.body, c.answer);
    } else {
      EXPECT_TRUE(r.body.starts_with(c.answer)) << r.body;
    }
  }
  // Nothing was stored cut short.
  EXPECT_EQ(One("SELECT count(*) FROM place"), "1");
  EXPECT_EQ(One("SELECT count(*) FROM tag"), "0");
  EXPECT_EQ(One("SELECT description FROM thing WHERE id = $1", {thing}), "");
  EXPECT_EQ(One("SELECT (SELECT count(*) FROM place_image) + (SELECT count(*) FROM thing_image)"),
            "0");
  // A raw NUL byte in the request line never reaches a route.
  std::string raw = client_.Raw("GET /api/v1/places/1" + nul + " HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 400")) << raw;
}

}  // namespace
}  // namespace cubbyhold
