// The household web app's flows in Chromium against the server binary and PostgreSQL, one
// browser script of tests/web per area, each in English and in Russian (the browser's locale
// chooses). Every script signs in as a fresh household's first member on an empty database.
// Screenshots land in <build>/web-screenshots/<language>/. The whole app in every language and
// the pseudo-language is web_app_test's; capture and scanning, which need two servers, are
// capture_web_test's.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>

#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/web.h"

namespace cubbyhold::testing {
namespace {

using Flow = std::tuple<const char*, const char*>;  // the script, the browser's locale

class WebFlowTest : public ::testing::TestWithParam<Flow> {};

TEST_P(WebFlowTest, PassesInChromium) {
  const auto& [script, locale] = GetParam();
  auto db = CreateScratchDatabase();
  ServerConfig config = DefaultConfig(db->settings());
  ASSERT_TRUE(AddWebApp(config)) << "the web app is not built (cmake --build builds it)";
  ServerProcess server(std::move(config));
  ASSERT_TRUE(AddWebUser(server, "anna", "anna-secret-1"));

  const BrowserRun run = RunBrowserScript(server, script, locale, "anna", "anna-secret-1");
  EXPECT_EQ(run.status, 0) << run.output;
  std::printf("%s", run.output.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Flows, WebFlowTest,
    ::testing::Combine(::testing::Values("browse.mjs", "documents.mjs", "fields.mjs", "history.mjs",
                                         "labels.mjs", "views.mjs", "installable.mjs"),
                       ::testing::Values("en-GB", "ru-RU")),
    [](const auto& info) {
      std::string script = std::get<0>(info.param);
      return script.substr(0, script.find('.')) + "_" + LocaleName(std::get<1>(info.param));
    });

}  // namespace
}  // namespace cubbyhold::testing
