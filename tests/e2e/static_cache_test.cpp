// The public files as a browser keeps them: how long each kind may be kept, validators and 304
// answers to conditional requests, and the build's gzip copies for clients that accept them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/web.h"

namespace cubbyhold::testing {
namespace {

namespace fs = std::filesystem;

// Starts one server with the built web app and a planted photograph, then checks over HTTP how its
// public files are cached and compressed. The suite setup reads the served page from disk to learn
// the hashed names of the bundle and the styles, and the tests use those names as request paths.
// One test walks through the kinds of file, one replays validators taken from a first answer, and
// two cover when a gzip copy is chosen. Server, database and names are shared by the whole suite,
// so a file that one test adds to the public directory stays there for the tests after it.
constexpr const char* kImmutable = "public, max-age=31536000, immutable";
constexpr const char* kPhotograph = "public, max-age=31536000";

// The static members are filled once before the first test, since starting a server for each test
// would only repeat the same work; the tests read them and make their own client.
class StaticCacheTest : public ::testing::Test {
 protected:
  // The photograph has to be in the config before the server is built from it, and the page can be
  // read only once the server has its public directory. The raw pointers taken here are owned by
  // the suite until TearDownTestSuite.
  static void SetUpTestSuite() {
    db_ = CreateScratchDatabase().release();
    ServerConfig config = DefaultConfig(db_->settings());
    ASSERT_TRUE(AddWebApp(config)) << "the web app is not built (cmake --build builds it)";
    config.files["web/public/files/1700000000_abc.jpg"] = "a photograph";
    server_ = new ServerProcess(std::move(config));
    // The page names the bundle and styles by their hashed names.
    const std::string page = ReadFile(server_->public_dir() / "index.html");
    // The match refers into page, which therefore has to stay a named string. The patterns contain
    // a parenthesis followed by a quote, which would end a plain raw string, hence the "re"
    // delimiter. Group 1 has no leading slash, so one is added to make a request path.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(page, m, std::regex(R"re(src="(app/app-[A-Z0-9]{8}\.js)")re")));
    script_ = "/" + m[1].str();
    ASSERT_TRUE(std::regex_search(page, m, std::regex(R"re(href="(app/app-[A-Z0-9]{8}\.css)")re")));
    styles_ = "/" + m[1].str();
  }
  static void TearDownTestSuite() {
    // The server goes first because it works on the database that is dropped next.
    delete server_;
    delete db_;
  }

  static ScratchDatabase* db_;
  static ServerProcess* server_;
  static std::string script_, styles_;
};

ScratchDatabase* StaticCacheTest::db_ = nullptr;
ServerProcess* StaticCacheTest::server_ = nullptr;
std::string StaticCacheTest::script_, StaticCacheTest::styles_;

TEST_F(StaticCacheTest, EachKindOfFileIsKeptAsLongAsItCanBe) {
  HttpClient client(server_->port());
  struct Case {
    std::string path;
    std::string type;
    std::string cache_control;
    bool compressed;  // the build leaves a gzip copy
  } cases[] = {
      {"/", "text/html; charset=utf-8", "no-cache", true},
      {"/index.html", "text/html; charset=utf-8", "no-cache", true},
      {script_, "text/javascript; charset=utf-8", kImmutable, true},
      {styles_, "text/css; charset=utf-8", kImmutable, true},
      {"/sw.js", "text/javascript; charset=utf-8", "no-cache", true},
      {"/manifest.webmanifest", "application/manifest+json", "no-cache", true},
      {"/favicon.svg", "image/svg+xml", "no-cache", true},
      {"/icons/icon-192.png", "image/png", "no-cache", false},
      {"/files/1700000000_abc.jpg", "image/jpeg", kPhotograph, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Response plain = client.Get(c.path);
    ASSERT_EQ(plain.status, 200);
    EXPECT_EQ(plain.Header("Content-Type"), c.type);
    EXPECT_EQ(plain.Header("Cache-Control"), c.cache_control);
    EXPECT_TRUE(plain.Header("ETag").has_value());
    EXPECT_TRUE(plain.Header("Last-Modified").has_value());
    EXPECT_FALSE(plain.Header("Content-Encoding").has_value());
    // Vary is due even on the uncompressed answer whenever a gzip copy exists, or a shared cache
    // could hand one form to a client that asked for the other.
    EXPECT_EQ(plain.Header("Vary").has_value(), c.compressed);

    Response zipped = client.Get(c.path, {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_EQ(zipped.status, 200);
    EXPECT_EQ(zipped.Header("Content-Type"), c.type);
    EXPECT_EQ(zipped.Header("Cache-Control"), c.cache_control);
    if (c.compressed) {
      EXPECT_EQ(zipped.Header("Content-Encoding"), "gzip");
      EXPECT_EQ(zipped.Header("Vary"), "Accept-Encoding");
      ASSERT_GE(zipped.body.size(), 2u);
      // These are the two bytes every gzip stream begins with, so the body itself is compressed
      // and not just labelled so.
      EXPECT_EQ(zipped.body.substr(0, 2), "\x1f\x8b");
      EXPECT_LT(zipped.body.size(), plain.body.size());
      // Two representations, two tags.
      EXPECT_NE(zipped.Header("ETag"), plain.Header("ETag"));
    } else {
      EXPECT_FALSE(zipped.Header("Content-Encoding").has_value());
      EXPECT_EQ(zipped.body, plain.body);
      EXPECT_EQ(zipped.Header("ETag"), plain.Header("ETag"));
    }
  }
}

TEST_F(StaticCacheTest, ConditionalRequestsAnswer304WhenTheClientHoldsTheFile) {
  HttpClient client(server_->port());
  for (const std::string& path :
       {script_, std::string("/"), std::string("/files/1700000000_abc.jpg")}) {
    SCOPED_TRACE(path);
    Response first = client.Get(path);
    ASSERT_EQ(first.status, 200);
    const std::string etag = *first.Header("ETag");
    const std::string modified = *first.Header("Last-Modified");
    // The tag is compared weakly, so a W/ prefix still matches, and one match in a list is enough.
    // A date in the future counts as unchanged, while one that cannot be parsed is ignored and the
    // file is sent.
    struct Case {
      HeaderList headers;
      int status;
    } cases[] = {
        {{{"If-None-Match", etag}}, 304},
        {{{"If-None-Match", "W/" + etag}}, 304},
        {{{"If-None-Match", "\"other\", " + etag}}, 304},
        {{{"If-None-Match", "*"}}, 304},
        {{{"If-None-Match", "\"other\""}}, 200},
        {{{"If-Modified-Since", modified}}, 304},
        {{{"If-Modified-Since", "Sat, 01 Jan 2050 00:00:00 GMT"}}, 304},
        {{{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}}, 200},
        {{{"If-Modified-Since", "yesterday"}}, 200},
        // A tag that does not match decides, whatever the date says.
        {{{"If-None-Match", "\"other\""}, {"If-Modified-Since", modified}}, 200},
        // The gzip copy is another representation with a tag of its own.
        {{{"If-None-Match", etag}, {"Accept-Encoding", "gzip"}},
         path == "/files/1700000000_abc.jpg" ? 304 : 200},
    };
    for (const auto& c : cases) {
      // Only the last header is traced, so the row with two conditions shows up under its date
      // alone.
      SCOPED_TRACE(c.headers.back().first + ": " + c.headers.back().second);
      Response r = client.Get(path, c.headers);
      EXPECT_EQ(r.status, c.status);
      EXPECT_TRUE(r.Header("Cache-Control").has_value());
      EXPECT_TRUE(r.Header("ETag").has_value());
      // A 304 has no body but repeats both validators of the first answer.
      if (c.status == 304) {
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.Header("ETag"), etag);
        EXPECT_EQ(r.Header("Last-Modified"), modified);
      } else {
        EXPECT_FALSE(r.body.empty());
      }
    }
  }
}

// Coding names ignore case, a weight of zero refuses gzip, and an explicit gzip entry outranks the
// star: "*, gzip;q=0" gets the plain file although "*" alone gets gzip. Vary is expected on both
// outcomes.
TEST_F(StaticCacheTest, GzipOnlyWhenTheClientTakesIt) {
  HttpClient client(server_->port());
  struct Case {
    const char* accept_encoding;
    bool gzip;
  } cases[] = {
      {"gzip", true},           {"GZIP", true},   {"x-gzip", true},
      {"br, gzip;q=0.5", true}, {"*", true},      {"gzip;q=0", false},
      {"gzip;q=0.000", false},  {"br", false},    {"identity", false},
      {"*, gzip;q=0", false},   {"*;q=0", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accept_encoding);
    Response r = client.Get(script_, {{"Accept-Encoding", c.accept_encoding}});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Encoding").has_value(), c.gzip);
    EXPECT_EQ(r.Header("Vary"), "Accept-Encoding");
  }
}

TEST_F(StaticCacheTest, AGzipCopyOlderThanItsFileIsNotSent) {
  const fs::path file = server_->public_dir() / "stale.js";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // file's time is read and the request is made.
  std::ofstream(file) << "fresh();";
  std::ofstream(fs::path(file.string() + ".gz")) << "an old copy";
  // Written second, the copy would otherwise not be older than its file.
  fs::last_write_time(fs::path(file.string() + ".gz"),
                      fs::last_write_time(file) - std::chrono::hours(1));
  HttpClient client(server_->port());
  Response r = client.Get("/stale.js", {{"Accept-Encoding", "gzip"}});
  ASSERT_EQ(r.status, 200);
  EXPECT_FALSE(r.Header("Content-Encoding").has_value());
  EXPECT_EQ(r.body, "fresh();");
}

}  // namespace
}  // namespace cubbyhold::testing
