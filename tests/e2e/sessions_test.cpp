// Device sessions over real HTTP against the server binary and PostgreSQL: a session cookie
// trades for fresh tokens until it ends (by its user, everywhere, by a rename or a password
// change, or by age), it slides with use, it is only ever kept hashed, and the cookie routes
// refuse what another site's page could send.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/services/auth/auth.h"
#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/suite.h"
#include "tests/support/token.h"

namespace cubbyhold {
namespace {

namespace json = boost::json;
using testing::HeaderList;
using testing::Response;

// Short enough that a test can outlive a token.
constexpr int kLifetime = 3;
constexpr const char* kPublicUrl = "https://home.example.org/inventory/";
// Max-Age is 180 days in seconds (180 * 86400), the same span the tests expect in expires_at.
// Path=/auth means browsers send the cookie to the /auth routes only, which is why the session
// list under /api/v1 is asked for with a bearer token. Tests compare the whole header, so the
// order of the attributes counts.
constexpr const char* kAttributes = "; Max-Age=15552000; Path=/auth; HttpOnly; SameSite=Strict";

// Runs the server with two users, anna and boris, so that a test can end one user's sessions and
// see the other's survive. SignIn yields a session's two halves: the cookie secret, which
// RefreshWith trades for new tokens, and the first token, which Check and List present. Tokens
// live only kLifetime seconds, so a test that holds one has to use it soon or refresh, while the
// session itself goes on.
class SessionsTest : public testing::ServerSuite<SessionsTest> {
 public:
  static void Configure(testing::ServerConfig& config) {
    config.settings["JWT_LIFETIME"] = std::to_string(kLifetime);
    config.settings["PUBLIC_URL"] = kPublicUrl;
  }

 protected:
  void SetUp() override {
    ServerSuite::SetUp();
    client_ = std::make_unique<testing::HttpClient>(server_->port());
    AddUser("anna", "anna-secret");
    AddUser("boris", "boris-secret");
  }

  // Writes the user straight into the table, hashed by the server's own function so that signing
  // in with the plain password works. The table name is quoted because user is a reserved word in
  // PostgreSQL.
  static void AddUser(const std::string& name, const std::string& password) {
    db_->Sql("INSERT INTO \"user\" (username, password) VALUES ($1, $2)",
             {name, *services::auth::HashPasswordSync(password)});
  }
  // The server's own origin in the form of an Origin header: scheme, host and port, with no slash
  // at the end.
  std::string Own() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

  // The device goes into the body only when given; without it the session is named after the
  // User-Agent header. No bearer token is sent, as the name and password are the proof here.
  Response Session(const std::string& name, const std::string& password, HeaderList headers = {},
                   std::optional<std::string> device = {}) {
    json::object body{{"username", name}, {"password", password}};
    if (device) body["device"] = *device;
    return client_->Json("POST", "/auth/session", json::serialize(body), {}, std::move(headers));
  }
  // The secret of a new session, and the token that came with it.
  std::pair<std::string, std::string> SignIn(const std::string& name, const std::string& password,
                                             std::optional<std::string> device = {}) {
    // A fixed User-Agent, so that sessions made without a device name have a label the tests know.
    Response r = Session(name, password, {{"User-Agent", "TestBrowser/1.0"}}, device);
    EXPECT_EQ(r.status, 200) << r.body;
    return {Secret(r), TokenOf(r)};
  }
  // Gives an empty string when there is no session cookie, and also for a cookie being cleared,
  // since the pattern lets the value be empty. The header is kept in a local because the match
  // only points into it.
  static std::string Secret(const Response& r) {
    std::smatch m;
    const std::string cookie = r.Header("Set-Cookie").value_or("");
    if (!std::regex_match(cookie, m, std::regex("cubbyhold_session=([A-Za-z0-9]*);.*"))) return {};
    return m[1];
  }
  static std::string TokenOf(const Response& r) {
    return json::value_to<std::string>(testing::Json(r.body).at("token"));
  }
  // Takes the whole Cookie header, so a test can send malformed or missing session cookies. Sent
  // as JSON because the route answers other content types with 415.
  Response Refresh(const std::string& cookie, HeaderList headers = {}) {
    headers.emplace_back("Cookie", cookie);
    return client_->Json("POST", "/auth/refresh", "{}", {}, std::move(headers));
  }
  // Puts an unrelated cookie in front, so the server has to pick its own out of several.
  Response RefreshWith(const std::string& secret) {
    return Refresh("theme=dark; cubbyhold_session=" + secret);
  }
  Response Check(const std::string& token) {
    return client_->Get("/api/v1/auth/check", {testing::Bearer(token)});
  }
  json::array List(const std::string& token) {
    Response r = client_->Get("/api/v1/auth/sessions", {testing::Bearer(token)});
    EXPECT_EQ(r.status, 200) << r.body;
    return testing::Json(r.body).at("sessions").as_array();
  }
  // Reads a token's middle part without checking its signature. JWTs use the URL-safe base64
  // alphabet without padding, so the characters are swapped back and "=" added up to a multiple of
  // four: 50 characters get two. PostgreSQL then does the decoding.
  static json::object Claims(const std::string& token) {
    const auto first = token.find('.');
    const auto second = token.find('.', first + 1);
    std::string payload = token.substr(first + 1, second - first - 1);
    for (char& c : payload) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (payload.size() % 4 != 0) payload += '=';
    return testing::Json(One("SELECT convert_from(decode($1, 'base64'), 'UTF8')", {payload}))
        .as_object();
  }
  // Seconds since 1970, the unit of a token's exp claim.
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  std::unique_ptr<testing::HttpClient> client_;
};

TEST_F(SessionsTest, CreationAnswersTheLoginsTokenAndKeepsOnlyTheSecretsHash) {
  Response r = Session("anna", "anna-secret", {{"User-Agent", "TestBrowser/1.0"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string secret = Secret(r);
  ASSERT_EQ(secret.size(), 43u);
  EXPECT_EQ(r.Header("Set-Cookie"), "cubbyhold_session=" + secret + kAttributes);
  EXPECT_EQ(Check(TokenOf(r)).body, R"({"username":"anna"})");
  Response login = client_->Json("POST", "/api/v1/auth/login",
                                 R"({"username":"anna","password":"anna-secret"})");
  ASSERT_EQ(login.status, 200);
  // Only the names of the claims are compared, since values such as the expiry may differ between
  // two tokens.
  std::set<std::string> session_claims, login_claims;
  for (const auto& [key, value] : Claims(TokenOf(r))) session_claims.insert(std::string(key));
  for (const auto& [key, value] : Claims(TokenOf(login))) login_claims.insert(std::string(key));
  EXPECT_EQ(session_claims, login_claims);

  // The database hashes the secret from the cookie again and compares, so the check holds only if
  // the column has the hex SHA-256 of that exact text. The remaining lifetime is allowed five
  // seconds for the time between sign-in and query.
  auto row = db_->Sql(
      "SELECT secret_hash = encode(sha256(convert_to($1, 'UTF8')), 'hex'), device, ip, "
      "u.username, extract(epoch FROM expires_at - now())::bigint "
      "FROM device_session s JOIN \"user\" u ON u.id = s.user_id",
      {secret});
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0][0], "t");
  EXPECT_EQ(row[0][1], "TestBrowser/1.0");
  EXPECT_EQ(row[0][2], "127.0.0.1");
  EXPECT_EQ(row[0][3], "anna");
  EXPECT_NEAR(std::stoll(*row[0][4]), 180 * 86400, 5);
  // Looks for the plain secret as a part of the stored text too, not just as the whole value.
  EXPECT_EQ(One("SELECT count(*) FROM device_session WHERE secret_hash LIKE '%' || $1 || '%' OR "
                "device LIKE '%' || $1 || '%'",
                {secret}),
            "0");
}

TEST_F(SessionsTest, TheCookieIsSecureExactlyWhenATrustedProxySaysHttps) {
  struct Case {
    std::optional<std::string> proto;
    bool secure;
  };
  // The scheme is compared without regard to case. In a list the last entry decides: "http, https"
  // makes the cookie secure and "https, http" doesn't.
  const Case cases[] = {
      {std::nullopt, false}, {"http", false},       {"https", true},
      {"HTTPS", true},       {"http, https", true}, {"https, http", false},
  };
  for (const Case& c : cases) {
    HeaderList headers;
    if (c.proto) headers.emplace_back("X-Forwarded-Proto", *c.proto);
    Response r = Session("anna", "anna-secret", headers);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string expected =
        "cubbyhold_session=" + Secret(r) + kAttributes + (c.secure ? "; Secure" : "");
    EXPECT_EQ(r.Header("Set-Cookie"), expected) << c.proto.value_or("(none)");
    // A refresh hands back the same secret with the same attributes, so the browser's Max-Age
    // starts again. The expected header is therefore the one from sign-in.
    Response refreshed = Refresh("cubbyhold_session=" + Secret(r), headers);
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
    EXPECT_EQ(refreshed.Header("Set-Cookie"), expected) << c.proto.value_or("(none)");
  }
}

TEST_F(SessionsTest, RefreshGivesFreshTokensBeforeAndAfterTheLastOneExpired) {
  auto [secret, token] = SignIn("anna", "anna-secret");
  Response before = RefreshWith(secret);
  ASSERT_EQ(before.status, 200) << before.body;
  // The answer carries a token, so no cache may keep it.
  EXPECT_EQ(before.Header("Cache-Control"), "no-store");
  EXPECT_EQ(Check(TokenOf(before)).body, R"({"username":"anna"})");
  const json::object claims = Claims(TokenOf(before));
  EXPECT_EQ(claims.at("name"), "anna");
  EXPECT_NEAR(json::value_to<int64_t>(claims.at("exp")), Now() + kLifetime, 2);

  // One second more than the lifetime, so the token is past its expiry. The 403 below is for the
  // token alone; the session still gives a new one.
  std::this_thread::sleep_for(std::chrono::seconds(kLifetime + 1));
  EXPECT_EQ(Check(TokenOf(before)).status, 403);
  Response after = RefreshWith(secret);
  ASSERT_EQ(after.status, 200) << after.body;
  EXPECT_EQ(Check(TokenOf(after)).body, R"({"username":"anna"})");
}

TEST_F(SessionsTest, UseSlidesTheExpiry) {
  auto [secret, token] = SignIn("anna", "anna-secret");
  // Ages the session to 100 of its 180 days, leaving 80. After one refresh the checks expect a
  // full 180 days left and a last use of now, while created_at stays 100 days back: the expiry is
  // counted from use, not from creation.
  db_->Sql(
      "UPDATE device_session SET created_at = now() - interval '100 days', "
      "last_used_at = now() - interval '100 days', expires_at = now() + interval '80 days'");
  // From another address, as the proxy on loopback says.
  ASSERT_EQ(Refresh("cubbyhold_session=" + secret, {{"X-Forwarded-For", "203.0.113.9"}}).status,
            200);
  auto row = db_->Sql(
      "SELECT extract(epoch FROM now() - last_used_at)::bigint, "
      "extract(epoch FROM expires_at - now())::bigint, "
      "extract(epoch FROM now() - created_at)::bigint, ip FROM device_session");
  EXPECT_NEAR(std::stoll(*row.at(0)[0]), 0, 5);
  EXPECT_NEAR(std::stoll(*row.at(0)[1]), 180 * 86400, 5);
  EXPECT_NEAR(std::stoll(*row.at(0)[2]), 100 * 86400, 5);
  // The stored address follows the latest use, so it is no longer the loopback address of the
  // sign-in.
  EXPECT_EQ(row.at(0)[3], "203.0.113.9");
}

TEST_F(SessionsTest, TabsRefreshingAtOnceAllGetTokens) {
  auto [secret, token] = SignIn("anna", "anna-secret");
  constexpr int kTabs = 4;
  // Sized before the threads start, so each writes only its own element and no lock is needed. The
  // results are read after the joins.
  std::vector<int> statuses(kTabs);
  std::vector<std::thread> tabs;
  for (int i = 0; i < kTabs; ++i) {
    tabs.emplace_back([&, i] {
      // Each thread has its own client, so the requests don't share one connection object.
      testing::HttpClient tab(server_->port());
      statuses[i] =
          tab.Json("POST", "/auth/refresh", "{}", {}, {{"Cookie", "cubbyhold_session=" + secret}})
              .status;
    });
  }
  for (auto& tab : tabs) tab.join();
  EXPECT_EQ(statuses, std::vector<int>(kTabs, 200));
  // The secret still works after several refreshes at once, because refreshing doesn't replace it.
  // If it did, tabs holding the old cookie would be signed out.
  EXPECT_EQ(RefreshWith(secret).status, 200);
}

TEST_F(SessionsTest, BadCookiesAre403AndTheBrowserIsToldToForgetThem) {
  auto [expired, t1] = SignIn("anna", "anna-secret");
  auto [revoked, t2] = SignIn("anna", "anna-secret");
  auto [live, t3] = SignIn("anna", "anna-secret");
  // Finds a session's row from its secret by hashing it, as the table doesn't hold the secret
  // itself.
  const std::string by_secret = "secret_hash = encode(sha256(convert_to($1, 'UTF8')), 'hex')";
  db_->Sql("UPDATE device_session SET expires_at = now() - interval '1 second' WHERE " + by_secret,
           {expired});
  const std::string id = One("SELECT id FROM device_session WHERE " + by_secret, {revoked});
  // Ends the second session using the third one's token; both belong to anna, and a user may end
  // any of their own.
  ASSERT_EQ(client_->Do("DELETE", "/api/v1/auth/sessions/" + id, {testing::Bearer(t3)}).status,
            200);
  const std::string unknown(43, 'a');
  // Besides missing and empty cookies, these cover a well-formed but unknown secret, one a
  // character too long, one of the right length with a character outside the alphabet, an expired
  // and an ended session, and a live secret under a name in the wrong case, as cookie names are
  // case-sensitive.
  const std::string cases[] = {
      "",
      "theme=dark",
      "cubbyhold_session=",
      "cubbyhold_session=short",
      "cubbyhold_session=" + unknown,
      "cubbyhold_session=" + unknown + "a",
      "cubbyhold_session=" + revoked.substr(0, 42) + "!",
      "cubbyhold_session=" + expired,
      "cubbyhold_session=" + revoked,
      "Cubbyhold_Session=" + live,
  };
  for (const std::string& cookie : cases) {
    // The empty case sends no Cookie header at all, rather than an empty one.
    Response r = cookie.empty() ? client_->Json("POST", "/auth/refresh", "{}") : Refresh(cookie);
    EXPECT_EQ(r.status, 403) << cookie;
    EXPECT_EQ(r.body, "{}") << cookie;
    // Browsers replace a cookie only when name and path match, so the clearing header repeats
    // Path=/auth. Max-Age=0 makes it expire at once.
    EXPECT_EQ(r.Header("Set-Cookie"),
              "cubbyhold_session=; Max-Age=0; Path=/auth; HttpOnly; "
              "SameSite=Strict")
        << cookie;
  }
  // The live session was offered under the wrong name above, and that refusal must not have ended
  // it.
  EXPECT_EQ(RefreshWith(live).status, 200);
  // A new session removes the expired ones.
  SignIn("boris", "boris-secret");
  EXPECT_EQ(One("SELECT count(*) FROM device_session WHERE expires_at <= now()"), "0");
}

TEST_F(SessionsTest, TheListShowsTheUsersOwnDevicesAndMarksTheCurrentOne) {
  // Spaces at the ends are trimmed and the tab inside becomes one space, so the label is listed as
  // "Anna's phone".
  auto [phone, phone_token] = SignIn("anna", "anna-secret", "  Anna's\tphone\n ");
  auto [laptop, laptop_token] = SignIn("anna", "anna-secret");
  SignIn("boris", "boris-secret", "Boris's phone");
  const std::string long_label(300, 'x');
  auto [tablet, tablet_token] = SignIn("anna", "anna-secret", "Планшет " + long_label);
  // Each session's token is its own, even when they are issued in one second.
  EXPECT_EQ((std::set<std::string>{phone_token, laptop_token, tablet_token}).size(), 3u);

  json::array list = List(laptop_token);
  // Three and not four, as the session of boris must not appear.
  ASSERT_EQ(list.size(), 3u);
  std::set<std::string> devices;
  for (const auto& s : list) {
    const json::object& o = s.as_object();
    devices.insert(json::value_to<std::string>(o.at("device")));
    EXPECT_EQ(o.at("ip"), "127.0.0.1");
    for (const char* key : {"created_at", "last_used_at", "expires_at"}) {
      EXPECT_TRUE(
          std::regex_match(json::value_to<std::string>(o.at(key)),
                           std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
          << o.at(key);
    }
    // Only the laptop signed in without a device name, so the User-Agent label picks out the
    // session whose token made this request.
    EXPECT_EQ(o.at("current").as_bool(), o.at("device") == "TestBrowser/1.0") << o;
  }
  // The label is cut to 120 bytes. "Планшет " takes 15 of them, seven letters of two bytes and a
  // space, which leaves 105 for the x's.
  EXPECT_EQ(devices, (std::set<std::string>{"Anna's phone", "TestBrowser/1.0",
                                            "Планшет " + long_label.substr(0, 120 - 15)}));
  // A token from a plain login belongs to no session. Tokens of one name issued in one second
  // are the same token, so it comes a second later.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Response login = client_->Json("POST", "/api/v1/auth/login",
                                 R"({"username":"anna","password":"anna-secret"})");
  for (const auto& s : List(TokenOf(login))) EXPECT_FALSE(s.at("current").as_bool());
  // After a refresh, its new token is the one that marks the session.
  Response refreshed = RefreshWith(phone);
  // Counted so that the test fails both when no session is marked and when several are.
  int current = 0;
  for (const auto& s : List(TokenOf(refreshed))) {
    if (s.at("current").as_bool()) {
      ++current;
      EXPECT_EQ(s.at("device"), "Anna's phone");
    }
  }
  EXPECT_EQ(current, 1);
}

TEST_F(SessionsTest, EndingOneLeavesTheOthersAndAnotherUsersSessionIsNotFound) {
  auto [phone, phone_token] = SignIn("anna", "anna-secret", "phone");
  auto [laptop, laptop_token] = SignIn("anna", "anna-secret", "laptop");
  auto [boris, boris_token] = SignIn("boris", "boris-secret");
  // The list is the way to learn a session's id, since signing in returns only the cookie and a
  // token. The device label tells the two apart.
  std::string phone_id;
  for (const auto& s : List(laptop_token)) {
    if (s.at("device") == "phone") phone_id = std::to_string(s.at("id").as_int64());
  }
  const std::string boris_id = std::to_string(List(boris_token).at(0).at("id").as_int64());

  // Another user's session answers 404, just like the id that doesn't exist below, so the answer
  // doesn't reveal that it is there. The refresh afterwards shows it wasn't ended.
  Response foreign =
      client_->Do("DELETE", "/api/v1/auth/sessions/" + boris_id, {testing::Bearer(laptop_token)});
  EXPECT_EQ(foreign.status, 404);
  EXPECT_EQ(
      client_->Do("DELETE", "/api/v1/auth/sessions/999999", {testing::Bearer(laptop_token)}).status,
      404);
  EXPECT_EQ(RefreshWith(boris).status, 200);

  Response ended =
      client_->Do("DELETE", "/api/v1/auth/sessions/" + phone_id, {testing::Bearer(laptop_token)});
  EXPECT_EQ(ended.status, 200);
  EXPECT_EQ(ended.body, "{}");
  EXPECT_EQ(RefreshWith(phone).status, 403);
  EXPECT_EQ(RefreshWith(laptop).status, 200);
  // Ending the same session again is a 404, not a silent success.
  EXPECT_EQ(
      client_->Do("DELETE", "/api/v1/auth/sessions/" + phone_id, {testing::Bearer(laptop_token)})
          .status,
      404);
}

TEST_F(SessionsTest, SigningOutEverywhereEndsEveryOneOfTheUsersSessions) {
  auto [phone, phone_token] = SignIn("anna", "anna-secret");
  auto [laptop, laptop_token] = SignIn("anna", "anna-secret");
  auto [boris, boris_token] = SignIn("boris", "boris-secret");
  Response r = client_->Do("DELETE", "/api/v1/auth/sessions", {testing::Bearer(phone_token)});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{}");
  EXPECT_EQ(RefreshWith(phone).status, 403);
  EXPECT_EQ(RefreshWith(laptop).status, 403);
  EXPECT_EQ(RefreshWith(boris).status, 200);
  // The token outlives its session until it expires, so it may still ask for the list, which is
  // now empty.
  EXPECT_TRUE(List(phone_token).empty());
}

TEST_F(SessionsTest, SigningOutEndsTheCookiesSession) {
  auto [phone, phone_token] = SignIn("anna", "anna-secret");
  auto [laptop, laptop_token] = SignIn("anna", "anna-secret");
  // No bearer token is sent: the cookie alone says which session to end, and the other device
  // stays signed in.
  Response r = client_->Json("POST", "/auth/signout", "{}", {},
                             {{"Cookie", "cubbyhold_session=" + phone}, {"Origin", Own()}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{}");
  EXPECT_EQ(r.Header("Set-Cookie"),
            "cubbyhold_session=; Max-Age=0; Path=/auth; HttpOnly; SameSite=Strict");
  EXPECT_EQ(RefreshWith(phone).status, 403);
  EXPECT_EQ(RefreshWith(laptop).status, 200);
}

TEST_F(SessionsTest, ARenameOrAPasswordChangeEndsTheUsersOtherSessions) {
  // A change to make, and the name and password that must work after it.
  struct Case {
    const char* body;
    const char* name_after;
    const char* password_after;
  };
  // The order matters: the last case leaves anna with "new-secret", which the sign-in after the
  // loop relies on.
  const Case cases[] = {
      {R"({"username":"anna2"})", "anna2", "anna-secret"},
      {R"({"password":"new-secret"})", "anna", "new-secret"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Undoes the case before, which may have left the user renamed or with another password; the
    // pattern finds the row as anna or anna2.
    db_->Sql("DELETE FROM device_session");
    db_->Sql("UPDATE \"user\" SET username = 'anna', password = $1 WHERE username LIKE 'anna%'",
             {*services::auth::HashPasswordSync("anna-secret")});
    auto [phone, phone_token] = SignIn("anna", "anna-secret");
    auto [laptop, laptop_token] = SignIn("anna", "anna-secret");
    auto [boris, boris_token] = SignIn("boris", "boris-secret");
    // The change is made with the phone's token, so the phone's session is the one kept and the
    // laptop's the one ended.
    Response changed = client_->Json("PUT", "/api/v1/users", c.body, phone_token);
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(changed.body, "{}");
    EXPECT_EQ(RefreshWith(laptop).status, 403);
    EXPECT_EQ(RefreshWith(boris).status, 200);
    Response kept = RefreshWith(phone);
    ASSERT_EQ(kept.status, 200) << kept.body;
    // The kept session must issue tokens for the new name, not the one it was created under.
    EXPECT_EQ(Check(TokenOf(kept)).body, std::string(R"({"username":")") + c.name_after + "\"}");
    EXPECT_EQ(Session(c.name_after, c.password_after).status, 200);
  }
  // A change made with a token of no session ends every session.
  auto [phone, phone_token] = SignIn("anna", "new-secret");
  // A login's token of the same second would be the session's own.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Response login =
      client_->Json("POST", "/api/v1/auth/login", R"({"username":"anna","password":"new-secret"})");
  ASSERT_EQ(client_->Json("PUT", "/api/v1/users", R"({"password":"third"})", TokenOf(login)).status,
            200);
  // The change came with a plain login's token, so no session counts as the one making it and the
  // phone's isn't spared.
  EXPECT_EQ(RefreshWith(phone).status, 403);
}

TEST_F(SessionsTest, WrongCredentialsAnswerAsTheLoginDoes) {
  // A wrong password, an unknown name, a missing password, empty values, and JSON that isn't an
  // object.
  const char* bodies[] = {
      R"({"username":"anna","password":"wrong"})",
      R"({"username":"nobody","password":"anna-secret"})",
      R"({"username":"anna"})",
      R"({"username":"","password":""})",
      R"([1])",
  };
  for (const char* body : bodies) {
    Response session = client_->Json("POST", "/auth/session", body);
    Response login = client_->Json("POST", "/api/v1/auth/login", body);
    // Checked against the login's own answer rather than fixed values, so the two routes can't
    // drift apart in what they tell about a failed sign-in.
    EXPECT_EQ(session.status, login.status) << body;
    EXPECT_EQ(session.body, login.body) << body;
    EXPECT_FALSE(session.Header("Set-Cookie")) << body;
  }
  EXPECT_EQ(client_->Json("POST", "/auth/session", bodies[0]).body, "{}");
  EXPECT_EQ(One("SELECT count(*) FROM device_session"), "0");
}

TEST_F(SessionsTest, TheCookieRoutesRefuseCrossSiteRequests) {
  auto [secret, token] = SignIn("anna", "anna-secret");
  struct Case {
    std::optional<std::string> origin;
    std::optional<std::string> type;
    int status;
  };
  const std::string own = Own();
  // A missing Origin is accepted, but a present one has to equal the server's own address or the
  // public one in scheme, host and port; ":443" is the default for https and so the same origin.
  // The content type may carry parameters, but "application/jsonp" shows that a matching beginning
  // isn't enough.
  const Case cases[] = {
      {std::nullopt, "application/json", 200},
      {own, "application/json", 200},
      {own, "application/json; charset=utf-8", 200},
      {"https://home.example.org", "application/json", 200},
      {"https://home.example.org:443", "application/json", 200},
      {"https://evil.example", "application/json", 403},
      {"http://home.example.org", "application/json", 403},
      {"https://127.0.0.1:" + std::to_string(server_->port()), "application/json", 403},
      {"http://127.0.0.1:1", "application/json", 403},
      {"null", "application/json", 403},
      {"", "application/json", 403},
      {own, "text/plain", 415},
      {own, "application/x-www-form-urlencoded", 415},
      {own, "multipart/form-data; boundary=x", 415},
      {own, "application/jsonp", 415},
      {own, std::nullopt, 415},
  };
  for (const Case& c : cases) {
    // One request serves both routes: it carries a valid cookie for the refresh and valid
    // credentials for the new session, so a refusal can only come from the headers.
    for (const char* route : {"/auth/session", "/auth/refresh"}) {
      HeaderList headers{{"Cookie", "cubbyhold_session=" + secret}};
      if (c.origin) headers.emplace_back("Origin", *c.origin);
      if (c.type) headers.emplace_back("Content-Type", *c.type);
      // Sent with Do, so that the content type is exactly the case's own, or absent.
      Response r =
          client_->Do("POST", route, headers, R"({"username":"anna","password":"anna-secret"})");
      EXPECT_EQ(r.status, c.status) << route << " " << c.origin.value_or("(none)") << " "
                                    << c.type.value_or("(none)") << " " << r.body;
      // A refusal may not even clear the cookie, or another site's page could sign the user out.
      if (c.status != 200) {
        EXPECT_FALSE(r.Header("Set-Cookie")) << route;
      }
    }
  }
  // Two Origin headers are one too many.
  Response twice = client_->Do("POST", "/auth/refresh",
                               {{"Cookie", "cubbyhold_session=" + secret},
                                {"Origin", own},
                                {"Origin", own},
                                {"Content-Type", "application/json"}},
                               "{}");
  EXPECT_EQ(twice.status, 403);
}

TEST_F(SessionsTest, TheSessionListNeedsAValidToken) {
  // Without any token, both reading the list and ending every session are refused with 403.
  EXPECT_EQ(client_->Get("/api/v1/auth/sessions").status, 403);
  EXPECT_EQ(client_->Do("DELETE", "/api/v1/auth/sessions").status, 403);
  // A token of a name nobody bears any more.
  Response r = client_->Get("/api/v1/auth/sessions", {testing::Bearer(testing::TokenFor("gone"))});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, "{}");
}

}  // namespace
}  // namespace cubbyhold
