// The household web app in Chromium against the server binary and PostgreSQL: every flow in
// English and in Russian (the browser's locale chooses), and every page in the pseudo-language
// to find text that bypasses the catalogue. Screenshots land in <build>/web-screenshots/.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/web.h"

namespace cubbyhold::testing {
namespace {

namespace fs = std::filesystem;

class WebAppTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WebAppTest, EveryFlowWorksInChromium) {
  const std::string locale = GetParam();
  auto db = CreateScratchDatabase();
  ServerConfig config = DefaultConfig(db->settings());
  ASSERT_TRUE(AddWebApp(config)) << "the web app is not built (cmake --build builds it)";
  ServerProcess server(std::move(config));
  HttpClient client(server.port());

  Response root = client.Get("/");
  ASSERT_EQ(root.status, 200);
  EXPECT_EQ(root.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(client.Get("/sw.js").Header("Content-Type"), "text/javascript; charset=utf-8");

  ASSERT_TRUE(AddWebUser(server, "anna", "anna-secret-1"));

  const BrowserRun run = RunBrowserScript(server, "app.mjs", locale, "anna", "anna-secret-1");
  EXPECT_EQ(run.status, 0) << run.output;
  std::printf("%s", run.output.c_str());
}

INSTANTIATE_TEST_SUITE_P(Languages, WebAppTest, ::testing::Values("en-GB", "ru-RU", "pseudo"),
                         [](const auto& info) { return LocaleName(info.param); });

}  // namespace
}  // namespace cubbyhold::testing
