// The HTTP front as a client sees it: routing, limits, CORS, the token layer, public files,
// the metrics page and the error envelopes.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/token.h"

namespace cubbyhold::testing {
namespace {

using namespace std::chrono_literals;

// Runs one server process on one scratch database for the whole FrontTest suite and judges it from
// outside, by its HTTP answers. Get and Do make a new HttpClient per call; tests that need one
// connection or exact bytes create their own client and reuse it or send through Raw. On API paths
// the status tells which layer answered: 403 comes from the token layer, while 404 on an unknown
// path means the token was accepted. DisconnectTest stands apart from the fixture with its own
// server and checks that the process survives clients that leave early.
class FrontTest : public ::testing::Test {
 protected:
  // The database comes first because the server's configuration is built from its settings.
  // release() hands ownership to the static pointer, which TearDownTestSuite deletes. secret.txt
  // lies beside web/, outside web/public, so the path tests have a real file that must not be
  // reached.
  static void SetUpTestSuite() {
    db_ = CreateScratchDatabase().release();
    ServerConfig config = DefaultConfig(db_->settings());
    config.files["web/public/favicon.ico"] = "icon-bytes";
    config.files["web/public/index.html"] = "<html>home</html>";
    config.files["secret.txt"] = "outside";
    server_ = new ServerProcess(config);
  }
  // The server goes before the database it was configured with, so it is not left running against
  // one that is gone.
  static void TearDownTestSuite() {
    delete server_;
    delete db_;
  }

  Response Get(const std::string& target, HeaderList headers = {}) {
    HttpClient client(server_->port());
    return client.Get(target, std::move(headers));
  }
  Response Do(const std::string& method, const std::string& target, HeaderList headers = {},
              std::string body = {}) {
    HttpClient client(server_->port());
    return client.Do(method, target, std::move(headers), std::move(body));
  }

  // Parsing undoes JSON escapes, so the result is the plain message. A body of another shape makes
  // as_object, at or as_string throw, which fails the running test.
  static std::string Error(const Response& r) {
    auto v = Json(r.body);
    return std::string(v.as_object().at("error").as_string());
  }

  static ScratchDatabase* db_;
  static ServerProcess* server_;
};

ScratchDatabase* FrontTest::db_ = nullptr;
ServerProcess* FrontTest::server_ = nullptr;

// The table pins the order of the checks. A wrong method is 405 with or without a token, so it is
// decided before the token layer; a bad id without a token is 403, so the token is looked at
// before the path is reported missing. An id that is no number, or whose 20 digits overflow 64
// bits, is 404 and not 400.
TEST_F(FrontTest, RoutingAnswersNotFoundAndWrongMethod) {
  const std::string token = TokenFor("someone");
  struct Case {
    std::string method, target;
    bool with_token;
    int status;
    std::string error;
  } cases[] = {
      {"GET", "/api/v1/places/abc", true, 404, "Cannot GET /api/v1/places/abc"},
      {"GET", "/api/v1/places/99999999999999999999", true, 404,
       "Cannot GET /api/v1/places/99999999999999999999"},
      {"GET", "/api/v1/places/abc", false, 403, "Missing or malformed JWT"},
      {"PATCH", "/api/v1/places", true, 405, "Method Not Allowed"},
      {"PATCH", "/api/v1/places", false, 405, "Method Not Allowed"},
      {"GET", "/nothing/here?x=1", false, 404, "Cannot GET /nothing/here"},
      {"DELETE", "/API/V1/NOWHERE/", true, 404, "Cannot DELETE /API/V1/NOWHERE/"},
      {"GET", "/api/v1/a&b", true, 404, "Cannot GET /api/v1/a&b"},
      {"POST", "/metrics", false, 405, "Method Not Allowed"},
  };
  for (const auto& c : cases) {
    HeaderList headers;
    if (c.with_token) headers.push_back(Bearer(token));
    Response r = Do(c.method, c.target, headers);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << ": " << r.body;
    EXPECT_EQ(r.Header("Content-Type"), "application/json") << c.target;
    // The message repeats the path with its case and trailing slash but without the query:
    // /nothing/here?x=1 is reported as /nothing/here.
    EXPECT_EQ(Error(r), c.error) << c.target;
  }
  // "<", ">" and "&" never appear raw inside the JSON strings of an answer.
  Response amp = Do("GET", "/api/v1/a&b", {Bearer(token)});
  EXPECT_NE(amp.body.find("\\u0026"), std::string::npos) << amp.body;
  EXPECT_EQ(amp.body.find('&'), std::string::npos) << amp.body;
  EXPECT_FALSE(amp.Header("Server").has_value());
}

// The cases with two faults show the order. A token both expired and signed with another key is
// reported for its signature, so that is checked before the times. One both expired and not yet
// valid is reported as not valid yet, so the later time check replaces the earlier message.
TEST_F(FrontTest, TokenLayerChecksInOrder) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  auto claims = [&](int64_t exp_offset) {
    return boost::json::object{{"exp", now + exp_offset}, {"name", "someone"}};
  };
  boost::json::object nbf = claims(3600);
  nbf["nbf"] = now + 3600;
  boost::json::object iat = claims(3600);
  iat["iat"] = now + 3600;
  boost::json::object expired_and_nbf = claims(-10);
  expired_and_nbf["nbf"] = now + 3600;
  const std::string payload = boost::json::serialize(claims(3600));
  // A signature of 32 bytes ends in a character with two unused bits; one of them set.
  std::string loose = MakeToken(claims(3600), kTestJwtKey);
  // 32 bytes are 256 bits and 43 base64 characters carry 258, so the last one has two spare low
  // bits, zero in a normal encoding. Its value is then a multiple of 4, and adding 1 to such a
  // character gives the next one of the alphabet: E (4) becomes F (5). The signature bytes stay
  // the same, yet the token must be refused at index 42, the 43rd character.
  loose.back() = static_cast<char>(loose.back() + 1);

  struct Case {
    std::string name;
    std::string authorization;  // empty: no header
    int status;
    std::string error;  // checked when the status is 403
  } cases[] = {
      {"no header", "", 403, "Missing or malformed JWT"},
      {"basic scheme", "Basic dXNlcjpwYXNz", 403, "Missing or malformed JWT"},
      {"bearer alone", "Bearer", 403, "Missing or malformed JWT"},
      {"malformed", "Bearer abc.def", 403, "token contains an invalid number of segments"},
      {"HS512", "Bearer " + SignJwt(R"({"alg":"HS512","typ":"JWT"})", payload, kTestJwtKey), 403,
       "Unexpected jwt signing method=HS512"},
      {"none", "Bearer " + SignJwt(R"({"alg":"none","typ":"JWT"})", payload, kTestJwtKey), 403,
       "Unexpected jwt signing method=none"},
      {"expired", "Bearer " + MakeToken(claims(-10), kTestJwtKey), 403, "Token is expired"},
      {"nbf ahead", "Bearer " + MakeToken(nbf, kTestJwtKey), 403, "Token is not valid yet"},
      {"iat ahead", "Bearer " + MakeToken(iat, kTestJwtKey), 403, "Token used before issued"},
      {"last time claim wins", "Bearer " + MakeToken(expired_and_nbf, kTestJwtKey), 403,
       "Token is not valid yet"},
      {"other key", "Bearer " + MakeToken(claims(3600), "another key"), 403,
       "signature is invalid"},
      {"expired and other key", "Bearer " + MakeToken(claims(-10), "another key"), 403,
       "signature is invalid"},
      {"no expiry", "Bearer " + MakeToken({{"name", "someone"}}, kTestJwtKey), 403,
       "Token has no expiry"},
      {"signature with unused bits set", "Bearer " + loose, 403,
       "illegal base64 data at input byte 42"},
      {"valid", "bearer   " + MakeToken(claims(3600), kTestJwtKey) + "  ", 404, ""},
  };
  for (const auto& c : cases) {
    HeaderList headers;
    if (!c.authorization.empty()) headers.emplace_back("Authorization", c.authorization);
    // The path matches no route, so a token that passes gives 404 and needs no data behind it. The
    // valid case also shows that the scheme may be lower case and that extra spaces around the
    // token are ignored.
    Response r = Do("GET", "/api/v1/unknown", headers);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    if (c.status == 403) {
      EXPECT_EQ(Error(r), c.error) << c.name;
    }
  }
  // Exactly one Authorization header: a second, even the same valid one, is refused.
  const std::string valid = "Bearer " + MakeToken(claims(3600), kTestJwtKey);
  Response twice =
      Do("GET", "/api/v1/unknown", {{"Authorization", valid}, {"authorization", valid}});
  EXPECT_EQ(twice.status, 403) << twice.body;
  EXPECT_EQ(Error(twice), "Missing or malformed JWT");
  // The login path is exempt only as sent; HEAD is checked like GET.
  EXPECT_EQ(Do("POST", "/api/v1/auth/login/", {}, "{}").status, 403);
  // The login itself may fail on an empty object, so the test asks just that the answer is not the
  // token layer's 403.
  EXPECT_NE(Do("POST", "/api/v1/auth/login", {{"Content-Type", "application/json"}}, "{}").status,
            403);
  Response head = Do("HEAD", "/api/v1/places");
  EXPECT_EQ(head.status, 403);
  EXPECT_TRUE(head.body.empty());
}

TEST_F(FrontTest, EveryRequestOfAConnectionHasItsTokenChecked) {
  // A connection admitted with a token is refused once that token expires, and another token
  // on it is checked on its own.
  HttpClient client(server_->port());
  // The cast drops the fraction of a second, so the token lives between two and three seconds:
  // made at 100.7 it expires at 103, after 2.3. The requests before the sleep must fit into that
  // time.
  const int64_t exp = std::chrono::duration_cast<std::chrono::seconds>(
                          (std::chrono::system_clock::now() + 3s).time_since_epoch())
                          .count();
  const boost::json::object claims{{"exp", exp}, {"name", "someone"}};
  const std::string token = MakeToken(claims, kTestJwtKey);
  EXPECT_EQ(client.Get("/api/v1/unknown", {Bearer(token)}).status, 404);
  // Same claims, other key: if the connection remembered that its first token was good, this
  // request would get 404.
  Response forged = client.Get("/api/v1/unknown", {Bearer(MakeToken(claims, "another key"))});
  EXPECT_EQ(forged.status, 403);
  EXPECT_EQ(Error(forged), "signature is invalid");
  EXPECT_EQ(client.Get("/api/v1/unknown", {Bearer(token)}).status, 404);
  // Waiting for the absolute expiry time keeps slow requests above from lengthening the test; the
  // extra 100 ms puts the next request past it.
  std::this_thread::sleep_until(std::chrono::system_clock::time_point(std::chrono::seconds(exp)) +
                                100ms);
  Response late = client.Get("/api/v1/unknown", {Bearer(token)});
  EXPECT_EQ(late.status, 403);
  EXPECT_EQ(Error(late), "Token is expired");
}

TEST_F(FrontTest, HeadAnswersLikeGetWithoutBody) {
  const std::string token = TokenFor("someone");
  Response get = Do("GET", "/api/v1/places", {Bearer(token)});
  Response head = Do("HEAD", "/api/v1/places", {Bearer(token)});
  EXPECT_EQ(get.status, 200) << get.body;
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  // HEAD has to announce the size of the body GET would send. A missing header is an empty
  // optional and fails the comparison too.
  EXPECT_EQ(head.Header("Content-Length"), std::to_string(get.body.size()));
}

TEST_F(FrontTest, PublicFilesNeedNoTokenAndCarryNoCors) {
  Response icon = Get("/favicon.ico", {{"Origin", "https://a.example"}});
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(icon.body, "icon-bytes");
  EXPECT_EQ(icon.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(icon.Header("Access-Control-Allow-Origin").has_value());
  Response home = Get("/");
  EXPECT_EQ(home.body, "<html>home</html>");
  // A page runs only its own files, in no other site's frame, and keeps its addresses to itself.
  for (const Response* r : {&home, &icon}) {
    EXPECT_EQ(r->Header("Content-Security-Policy"),
              "default-src 'self'; img-src 'self' blob: data:; frame-ancestors 'self'");
    EXPECT_EQ(r->Header("X-Frame-Options"), "SAMEORIGIN");
    EXPECT_EQ(r->Header("Referrer-Policy"), "same-origin");
  }

  // Nothing outside the public directory is ever served, however the path is written.
  HttpClient client(server_->port());
  // The spellings use plain dots, %2e for a dot, %2f for a slash, %5c for a backslash and %00 for
  // a zero byte. The last must not be cut at that byte and answered as /favicon.ico: a 200 would
  // fail the status check below.
  for (const char* target :
       {"/../secret.txt", "/../../secret.txt", "/%2e%2e/%2e%2e/secret.txt",
        "/files/..%2f..%2f..%2fsecret.txt", "/..%5c..%5csecret.txt", "/favicon.ico%00"}) {
    std::string raw = client.Raw(std::string("GET ") + target +
                                 " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(raw.find("outside"), std::string::npos) << target;
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 404") || raw.starts_with("HTTP/1.1 400")) << raw;
  }
}

TEST_F(FrontTest, CorsWithEveryOriginAllowed) {
  // No token is sent, so this is a refusal by the token layer. It needs the CORS headers too, or a
  // script in a browser could not read the error.
  Response r = Get("/api/v1/places", {{"Origin", "https://a.example"}});
  EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(r.Header("Vary"), "Origin");

  Response pre = Do("OPTIONS", "/api/v1/places",
                    {{"Origin", "https://a.example"},
                     {"Access-Control-Request-Method", "PUT"},
                     {"Access-Control-Request-Headers", "Authorization, Timezone"}});
  // Browsers send a preflight without the Authorization header, so it has to be answered before
  // any token check. The allowed headers repeat the requested list.
  EXPECT_EQ(pre.status, 204);
  EXPECT_TRUE(pre.body.empty());
  EXPECT_EQ(pre.Header("Access-Control-Allow-Methods"), "GET,POST,HEAD,PUT,DELETE,PATCH");
  EXPECT_EQ(pre.Header("Access-Control-Allow-Headers"), "Authorization, Timezone");
  EXPECT_FALSE(pre.Header("Access-Control-Max-Age").has_value());
  EXPECT_FALSE(pre.Header("Access-Control-Allow-Credentials").has_value());
}

TEST_F(FrontTest, MetricsBehindBasicAuthentication) {
  // Missing credentials, a wrong password, a wrong user, bad base64 and a pair without a colon get
  // the same answer, which therefore does not tell what was wrong.
  for (const HeaderList& headers :
       {HeaderList{}, HeaderList{Basic(kTestBasicUser, "wrong")},
        HeaderList{Basic("other", kTestBasicPassword)}, HeaderList{{"Authorization", "Basic !!"}},
        HeaderList{{"Authorization", "Basic " + Base64("no-colon")}}}) {
    Response r = Get("/metrics", headers);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.Header("WWW-Authenticate"), "basic realm=Restricted");
    EXPECT_EQ(r.body, "Unauthorized");
  }
  Response html = Get("/metrics", {Basic(kTestBasicUser, kTestBasicPassword)});
  EXPECT_EQ(html.status, 200);
  EXPECT_NE(html.body.find("<title>Cubbyhold metrics</title>"), std::string::npos);
  EXPECT_NE(html.body.find("http-equiv=\"refresh\" content=\"3\""), std::string::npos);
  Response json =
      Get("/metrics", {Basic(kTestBasicUser, kTestBasicPassword), {"Accept", "application/json"}});
  EXPECT_EQ(json.status, 200);
  auto figures = Json(json.body).as_object();
  EXPECT_GT(figures.at("process").at("rss_bytes").to_number<int64_t>(), 0);
  // The connection carrying this request is itself open, so the count is at least 1; others may
  // raise it, hence no exact value.
  EXPECT_GE(figures.at("http").at("open_connections").to_number<int64_t>(), 1);
}

TEST_F(FrontTest, ReaderLimits) {
  HttpClient client(server_->port());
  // A body over 4 MiB.
  Response big = client.Do("POST", "/api/v1/places", {{"Content-Type", "application/json"}},
                           std::string(5 * 1024 * 1024, 'x'));
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(Error(big), "Request Entity Too Large");

  // The request line and the fields share one 4,096-byte buffer.
  auto request = [](size_t target_size, size_t field_size) {
    // The fixed text around the two fills is 56 bytes, so request(100, 3000) is 3,156 bytes long,
    // (100, 5000) is 5,156 and (3500, 1000) is 4,556.
    return "GET /" + std::string(target_size, 'a') +
           " HTTP/1.1\r\nHost: x\r\nX-Fill: " + std::string(field_size, 'b') +
           "\r\nConnection: close\r\n\r\n";
  };
  std::string fits = client.Raw(request(100, 3000));
  EXPECT_TRUE(fits.starts_with("HTTP/1.1 404")) << fits.substr(0, 80);
  std::string long_fields = client.Raw(request(100, 5000));
  EXPECT_TRUE(long_fields.starts_with("HTTP/1.1 431")) << long_fields.substr(0, 80);
  EXPECT_NE(long_fields.find("Request Header Fields Too Large"), std::string::npos);
  // Neither the line nor the fields pass 4,096 bytes alone; together they do, which shows that
  // they share the buffer.
  std::string long_line = client.Raw(request(3500, 1000));
  EXPECT_TRUE(long_line.starts_with("HTTP/1.1 431")) << long_line.substr(0, 80);

  // Garbage is a 400 with the reader's text.
  std::string garbage = client.Raw("NOT A REQUEST\r\n\r\n");
  EXPECT_TRUE(garbage.starts_with("HTTP/1.1 400")) << garbage;
}

TEST_F(FrontTest, KeepAliveAndPipelinedRequestsAnswerInOrder) {
  HttpClient client(server_->port());
  std::string raw = client.Raw(
      "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /nothing-1 HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /nothing-2 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  size_t first = raw.find("icon-bytes");
  size_t second = raw.find("Cannot GET /nothing-1");
  size_t third = raw.find("Cannot GET /nothing-2");
  // npos is the largest size_t, so a missing second answer would pass EXPECT_LT(first, second).
  // Presence is therefore asserted before order.
  ASSERT_NE(first, std::string::npos) << raw;
  ASSERT_NE(second, std::string::npos) << raw;
  ASSERT_NE(third, std::string::npos) << raw;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
}

TEST_F(FrontTest, SlowRequestTimesOut) {
  // The client's wait has to outlast the server's limit, or it would give up before the 408
  // arrives. The request stays incomplete because the blank line that ends the header fields is
  // never sent.
  HttpClient client(server_->port(), 45s);
  // The request never completes: the server answers 408 and closes.
  std::string raw = client.Raw("GET /favicon.ico HTTP/1.1\r\nHost: x\r\n", 45s);
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 408")) << raw;
  EXPECT_NE(raw.find("Request Timeout"), std::string::npos);
}

// Clients that close or reset their connection in the middle of a public file: each ends only
// its own connection, never the process.
TEST(DisconnectTest, ClientsLeavingMidFileLeaveTheServerRunning) {
  auto db = CreateScratchDatabase();
  ServerConfig config = DefaultConfig(db->settings());
  // 2 << 20 is 2,097,152 bytes, against the 100 a client reads, so most of the file is still
  // unread when the client leaves.
  config.files["web/public/big.bin"] = std::string(2 << 20, 'x');
  ServerProcess server(config);

  auto leave_early = [&](bool reset) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(fd);
      return false;
    }
    const std::string request = "GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n";
    bool sent =
        ::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size());
    char head[100];
    // MSG_WAITALL holds recv until all 100 bytes are there, so true proves that the answer had
    // begun before the close; a short read or an error gives false.
    bool read = ::recv(fd, head, sizeof(head), MSG_WAITALL) == sizeof(head);
    if (reset) {
      // Linger 0: the close sends RST instead of FIN.
      linger hard{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    }
    ::close(fd);
    return sent && read;
  };
  std::vector<std::thread> clients;
  // One char per client, not vector<bool>, whose packed bits would make several threads write to
  // the same byte. The size is fixed before the threads start, so no element moves under them.
  std::vector<char> answered(40, 0);
  for (int i = 0; i < 40; ++i) {
    // i is captured by value because the loop goes on changing it while the threads run. Odd
    // numbers reset and even ones close normally, 20 of each.
    clients.emplace_back([&, i] { answered[i] = leave_early(i % 2 == 1) ? 1 : 0; });
  }
  for (auto& t : clients) t.join();
  // All 40 must have received their bytes; otherwise the server might survive merely because no
  // transfer was interrupted.
  EXPECT_EQ(std::count(answered.begin(), answered.end(), 1), 40);

  // The writes into the closed connections have failed by now; the server is still there.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(server.Running()) << server.Stderr();
  HttpClient client(server.port());
  Response whole = client.Get("/big.bin");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body.size(), 2u << 20);
  EXPECT_TRUE(server.Running());
}

}  // namespace
}  // namespace cubbyhold::testing
