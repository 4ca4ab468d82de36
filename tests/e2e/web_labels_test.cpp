// The labels page in Chromium against the server binary and PostgreSQL, in English and Russian:
// sheet formats, titles kept inside their labels, a first-label offset, several picks at once.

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

class WebLabelsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WebLabelsTest, SheetsKeepEveryTitleInsideItsLabel) {
  auto db = CreateScratchDatabase();
  ServerConfig config = DefaultConfig(db->settings());
  AddWebApp(config);
  ServerProcess server(std::move(config));
  HttpClient client(server.port());
  Response added =
      client.Json("POST", "/api/v1/users", R"({"username":"anna","password":"anna-secret-1"})",
                  TokenFor("setup"));
  ASSERT_EQ(added.status, 200) << added.body;

  const BrowserRun run =
      RunBrowserScript(server, "labels.mjs", GetParam(), "anna", "anna-secret-1");
  EXPECT_EQ(run.status, 0) << run.output;
  std::printf("%s", run.output.c_str());
}

INSTANTIATE_TEST_SUITE_P(Languages, WebLabelsTest, ::testing::Values("en-GB", "ru-RU"),
                         [](const auto& info) { return LocaleName(info.param); });

}  // namespace
}  // namespace cubbyhold::testing
