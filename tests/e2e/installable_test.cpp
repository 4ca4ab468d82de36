// The web app as an installed app in Chromium against the server binary and PostgreSQL: its
// manifest and icons, the service worker, a reload without a network that still shows a place,
// a write refused offline with what was typed kept, and the colour theme (tests/web/
// installable.mjs), in English and in Russian.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/token.h"
#include "tests/support/web_public.h"

namespace cubbyhold::testing {
namespace {

class InstallableTest : public ::testing::TestWithParam<const char*> {};

TEST_P(InstallableTest, InstallsAndOpensOffline) {
  auto db = CreateScratchDatabase();
  ServerConfig config = DefaultConfig(db->settings());
  ASSERT_TRUE(AddBuiltWebApp(config)) << "the web app is not built (cmake --build builds it)";
  ServerProcess server(std::move(config));
  HttpClient client(server.port());
  Response added =
      client.Json("POST", "/api/v1/users", R"({"username":"anna","password":"anna-secret-1"})",
                  TokenFor("setup"));
  ASSERT_EQ(added.status, 200) << added.body;

  const std::string command = "BASE_URL=http://127.0.0.1:" + std::to_string(server.port()) +
                              " APP_USER=anna APP_PASSWORD=anna-secret-1 APP_LOCALE=" + GetParam() +
                              " node " CUBBYHOLD_SOURCE_DIR "/tests/web/installable.mjs 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  std::printf("%s", output.c_str());
}

INSTANTIATE_TEST_SUITE_P(Languages, InstallableTest, ::testing::Values("en-GB", "ru-RU"),
                         [](const auto& info) { return std::string(info.param).substr(0, 2); });

}  // namespace
}  // namespace cubbyhold::testing
