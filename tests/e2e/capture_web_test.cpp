// Cataloguing a box from a phone in Chromium against the server binary and PostgreSQL: the
// capture sheet, the in-app scanner fed a fake camera, scanning things into a box and a thing
// to a box, labels that carry PUBLIC_URL, and the pages of deleted places and things. Runs in
// English and in Russian; screenshots land in <build>/web-screenshots/capture/.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/web.h"

namespace cubbyhold::testing {
namespace {

constexpr const char* kPublicUrl = "https://home.example.org/inventory/";

class CaptureWebTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CaptureWebTest, CatalogueScanAndLabelsInChromium) {
  const std::string locale = GetParam();
  auto db = CreateScratchDatabase();
  // Two instances on one database: the household's own without a public address, as on a
  // laptop, and one that knows it, as behind the household's proxy.
  ServerConfig plain = DefaultConfig(db->settings());
  ASSERT_TRUE(AddWebApp(plain)) << "the web app is not built (cmake --build builds it)";
  ServerConfig published = DefaultConfig(db->settings());
  published.settings["PUBLIC_URL"] = kPublicUrl;
  ASSERT_TRUE(AddWebApp(published)) << "the web app is not built (cmake --build builds it)";
  ServerProcess server(std::move(plain));
  ServerProcess public_server(std::move(published));
  ASSERT_TRUE(AddWebUser(server, "anna", "anna-secret-1"));

  const BrowserRun run = RunBrowserScript(
      server, "capture.mjs", locale, "anna", "anna-secret-1",
      {{"PUBLIC_BASE_URL", "http://127.0.0.1:" + std::to_string(public_server.port())},
       {"PUBLIC_URL", kPublicUrl}},
      "capture");
  EXPECT_EQ(run.status, 0) << run.output;
  std::printf("%s", run.output.c_str());
}

INSTANTIATE_TEST_SUITE_P(Languages, CaptureWebTest, ::testing::Values("en-GB", "ru-RU"),
                         [](const auto& info) { return LocaleName(info.param); });

}  // namespace
}  // namespace cubbyhold::testing
