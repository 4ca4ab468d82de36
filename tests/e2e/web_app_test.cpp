// The household web app in Chromium against the server binary and PostgreSQL: every flow in
// English and in Russian (the browser's locale chooses), and every page in the pseudo-language
// to find text that bypasses the catalogue. Screenshots land in <build>/web-screenshots/.

#include "tests/support/web_app.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/token.h"

namespace cubbyhold::testing {
namespace {

namespace fs = std::filesystem;

class WebAppTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WebAppTest, EveryFlowWorksInChromium) {
  const std::string locale = GetParam();
  ASSERT_TRUE(fs::exists(fs::path(CUBBYHOLD_SOURCE_DIR) / "web/public/app/app.js"))
      << "the web app is not built (cmake --build builds it)";
  auto db = CreateScratchDatabase();
  ServerConfig config = DefaultConfig(db->settings());
  AddWebApp(config);
  ServerProcess server(std::move(config));
  HttpClient client(server.port());

  Response root = client.Get("/");
  ASSERT_EQ(root.status, 200);
  EXPECT_EQ(root.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(client.Get("/app/app.js").Header("Content-Type"), "text/javascript; charset=utf-8");

  // Any valid token may add the household's first member.
  Response added =
      client.Json("POST", "/api/v1/users", R"({"username":"anna","password":"anna-secret-1"})",
                  TokenFor("setup"));
  ASSERT_EQ(added.status, 200) << added.body;

  const fs::path shots = fs::path(CUBBYHOLD_BINARY).parent_path() / "web-screenshots";
  const std::string command = "BASE_URL=http://127.0.0.1:" + std::to_string(server.port()) +
                              " APP_USER=anna APP_PASSWORD=anna-secret-1 APP_LOCALE=" + locale +
                              " SHOTS_DIR=" + shots.string() +
                              " node " CUBBYHOLD_SOURCE_DIR "/tests/web/app.mjs 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  std::printf("%s", output.c_str());
}

INSTANTIATE_TEST_SUITE_P(Languages, WebAppTest, ::testing::Values("en-GB", "ru-RU", "pseudo"),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name.substr(0, 2) == "ps" ? std::string("pseudo")
                                                            : name.substr(0, 2);
                         });

}  // namespace
}  // namespace cubbyhold::testing
