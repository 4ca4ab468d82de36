// The settings the web app reads of the service: the household's public address, for a
// signed-in user only.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/token.h"

namespace cubbyhold::testing {
namespace {

// Starts one real server for each case and compares the whole JSON answer of the settings route
// for a caller with a token, then repeats the request without one. A null address leaves the key
// out of the server's settings, and the service must answer that just as it answers an empty
// address.
struct Case {
  const char* name;
  const char* public_url;  // nullptr: the key is absent from the file
  const char* body;
};

class AppSettingsTest : public ::testing::TestWithParam<Case> {};

TEST_P(AppSettingsTest, AnswersThePublicAddressToATokenOnly) {
  const Case& c = GetParam();
  auto db = CreateScratchDatabase();
  ServerConfig config = DefaultConfig(db->settings());
  if (c.public_url != nullptr) config.settings["PUBLIC_URL"] = c.public_url;
  ServerProcess server(std::move(config));
  HttpClient client(server.port());

  Response answer =
      client.Get("/api/v1/app/settings", {{"Authorization", "Bearer " + TokenFor("anna")}});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.Header("Content-Type"), "application/json");
  EXPECT_EQ(answer.body, c.body);

  Response anonymous = client.Get("/api/v1/app/settings");
  EXPECT_EQ(anonymous.status, 403);
  // The status alone is not enough: the refusal's body must not carry the setting either.
  EXPECT_EQ(anonymous.body.find("public_url"), std::string::npos);
}

// The case's name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Addresses, AppSettingsTest,
    ::testing::Values(Case{"set", "https://home.example.org/inventory/",
                           R"({"public_url":"https://home.example.org/inventory/"})"},
                      Case{"empty", "", R"({"public_url":""})"},
                      Case{"absent", nullptr, R"({"public_url":""})"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cubbyhold::testing
