// Staying signed in with the household web app in Chromium against the server binary and
// PostgreSQL: tokens live a few seconds, so the flows meet their expiry (tests/web/sessions.mjs).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/token.h"
#include "tests/support/web_app.h"

namespace cubbyhold::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kLifetime = 6;

TEST(SessionsWebTest, StayingSignedInWorksInChromium) {
  ASSERT_TRUE(fs::exists(fs::path(CUBBYHOLD_SOURCE_DIR) / "web/public/app/app.js"))
      << "the web app is not built (cmake --build builds it)";
  auto db = CreateScratchDatabase();
  ServerConfig config = DefaultConfig(db->settings());
  config.settings["JWT_LIFETIME"] = std::to_string(kLifetime);
  AddWebApp(config);
  ServerProcess server(std::move(config));
  HttpClient client(server.port());
  Response added =
      client.Json("POST", "/api/v1/users", R"({"username":"anna","password":"anna-secret-1"})",
                  TokenFor("setup"));
  ASSERT_EQ(added.status, 200) << added.body;

  const std::string command = "BASE_URL=http://127.0.0.1:" + std::to_string(server.port()) +
                              " APP_USER=anna APP_PASSWORD=anna-secret-1 APP_LOCALE=en-GB" +
                              " TOKEN_LIFETIME=" + std::to_string(kLifetime) +
                              " node " CUBBYHOLD_SOURCE_DIR "/tests/web/sessions.mjs 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  std::printf("%s", output.c_str());
}

}  // namespace
}  // namespace cubbyhold::testing
