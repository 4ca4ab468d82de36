// Staying signed in with the household web app in Chromium against the server binary and
// PostgreSQL: tokens live a few seconds, so the flows meet their expiry (tests/web/sessions.mjs).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/web.h"

namespace cubbyhold::testing {
namespace {

constexpr int kLifetime = 6;

TEST(SessionsWebTest, StayingSignedInWorksInChromium) {
  auto db = CreateScratchDatabase();
  ServerConfig config = DefaultConfig(db->settings());
  config.settings["JWT_LIFETIME"] = std::to_string(kLifetime);
  ASSERT_TRUE(AddWebApp(config)) << "the web app is not built (cmake --build builds it)";
  ServerProcess server(std::move(config));
  ASSERT_TRUE(AddWebUser(server, "anna", "anna-secret-1"));

  const BrowserRun run = RunBrowserScript(server, "sessions.mjs", "en-GB", "anna", "anna-secret-1",
                                          {{"TOKEN_LIFETIME", std::to_string(kLifetime)}});
  EXPECT_EQ(run.status, 0) << run.output;
  std::printf("%s", run.output.c_str());
}

}  // namespace
}  // namespace cubbyhold::testing
