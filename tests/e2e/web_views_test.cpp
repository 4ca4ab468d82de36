// Paths, the photograph viewer and find marks in Chromium against the server binary and
// PostgreSQL, in English and Russian.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/token.h"
#include "tests/support/web.h"

namespace cubbyhold::testing {
namespace {

class WebViewsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WebViewsTest, PathsPhotographsAndMarks) {
  // Declared before the server, so the database outlives the process that uses it.
  auto db = CreateScratchDatabase();
  ServerConfig config = DefaultConfig(db->settings());
  AddWebApp(config);
  ServerProcess server(std::move(config));
  HttpClient client(server.port());
  // The first user is created through the HTTP API with a setup token, before the browser starts.
  // The script signs in with the same name and password, so the JSON here and the arguments below
  // have to agree.
  Response added =
      client.Json("POST", "/api/v1/users", R"({"username":"anna","password":"anna-secret-1"})",
                  TokenFor("setup"));
  // A failed sign-up stops the test here with the server's answer, instead of surfacing later as a
  // browser login failure.
  ASSERT_EQ(added.status, 200) << added.body;

  const BrowserRun run = RunBrowserScript(server, "views.mjs", GetParam(), "anna", "anna-secret-1");
  EXPECT_EQ(run.status, 0) << run.output;
  std::printf("%s", run.output.c_str());
}

INSTANTIATE_TEST_SUITE_P(Languages, WebViewsTest, ::testing::Values("en-GB", "ru-RU"),
                         [](const auto& info) { return LocaleName(info.param); });

}  // namespace
}  // namespace cubbyhold::testing
