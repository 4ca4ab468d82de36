// The web app's reminder flows in Chromium (tests/web/reminders.mjs), in English and Russian,
// against the server binary with a real SMTP peer and a loopback webhook receiver.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/token.h"
#include "tests/support/webhook_peer.h"

namespace cubbyhold::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The committed page and the built bundle, placed in the server's own public directory.
void AddWebApp(ServerConfig& config) {
  const fs::path public_dir = fs::path(CUBBYHOLD_SOURCE_DIR) / "web" / "public";
  config.files["web/public/index.html"] = ReadFile(public_dir / "index.html");
  for (const auto& entry : fs::directory_iterator(public_dir / "app")) {
    config.files["web/public/app/" + entry.path().filename().string()] = ReadFile(entry.path());
  }
}

class WebRemindersTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WebRemindersTest, SettingsTestSendDoneAndSnoozeWorkInChromium) {
  const std::string locale = GetParam();
  ASSERT_TRUE(fs::exists(fs::path(CUBBYHOLD_SOURCE_DIR) / "web/public/app/app.js"))
      << "the web app is not built (cmake --build builds it)";
  SmtpPeer smtp;
  ASSERT_EQ(smtp.Start(boost::json::object{{"kind", "smtp-server"},
                                           {"user", "service@example.org"},
                                           {"password", "mail pass"},
                                           {"brief", true}}),
            "");
  WebhookPeer webhook;
  auto db = CreateScratchDatabase();
  ServerConfig config = DefaultConfig(db->settings());
  config.settings["SMTP_HOST"] = "localhost";
  config.settings["SMTP_PORT"] = smtp.Port();
  config.settings["SMTP_USER"] = "service@example.org";
  config.settings["SMTP_PASSWORD"] = "mail pass";
  config.settings["WEBHOOK_ALLOW_PRIVATE"] = "true";
  AddWebApp(config);
  ServerProcess server(std::move(config));
  HttpClient client(server.port());
  Response added =
      client.Json("POST", "/api/v1/users", R"({"username":"anna","password":"anna-secret-1"})",
                  TokenFor("setup"));
  ASSERT_EQ(added.status, 200) << added.body;
  db->Sql(
      "WITH p AS (INSERT INTO place (title) VALUES ('Kitchen') RETURNING id), "
      "t AS (INSERT INTO thing (title) VALUES ('Bay leaves'), ('Rice') RETURNING id, title), "
      "pt AS (INSERT INTO place_thing (thing_id, place_id) SELECT t.id, p.id FROM t, p) "
      "INSERT INTO thing_notification (thing_id, notification_date) SELECT id, CASE title "
      "WHEN 'Bay leaves' THEN now() - interval '1 day' ELSE now() + interval '21 days' END "
      "FROM t");

  const fs::path shots = fs::path(CUBBYHOLD_BINARY).parent_path() / "web-screenshots";
  const std::string command =
      "BASE_URL=http://127.0.0.1:" + std::to_string(server.port()) +
      " APP_USER=anna APP_PASSWORD=anna-secret-1 APP_LOCALE=" + locale +
      " REMINDER_OVERDUE='Bay leaves' REMINDER_LATER=Rice WEBHOOK_URL=" + webhook.URL() +
      " SHOTS_DIR=" + shots.string() +
      " node " CUBBYHOLD_SOURCE_DIR "/tests/web/reminders.mjs 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  std::printf("%s", output.c_str());
  EXPECT_FALSE(webhook.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Languages, WebRemindersTest, ::testing::Values("en-GB", "ru-RU"),
                         [](const auto& info) { return std::string(info.param).substr(0, 2); });

}  // namespace
}  // namespace cubbyhold::testing
