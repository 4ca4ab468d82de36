// The web app's reminder flows in Chromium (tests/web/reminders.mjs), in English and Russian,
// against the server binary with a real SMTP peer and a loopback webhook receiver.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdio>
#include <string>

#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/web.h"
#include "tests/support/webhook_peer.h"

namespace cubbyhold::testing {
namespace {

// The parameter is the locale the browser runs in, so the test body runs once for English and once
// for Russian, on a fresh database and server both times.
class WebRemindersTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WebRemindersTest, SettingsTestSendDoneAndSnoozeWorkInChromium) {
  const std::string locale = GetParam();
  // Both peers and the database are declared before the server, so they are destroyed after it.
  // The mail peer also has to be started first, because its port goes into the server's settings.
  SmtpPeer smtp;
  // Start returns an empty string on success. The user and password are repeated in the SMTP
  // settings below and have to be changed together.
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
  ASSERT_TRUE(AddWebApp(config)) << "the web app is not built (cmake --build builds it)";
  ServerProcess server(std::move(config));
  ASSERT_TRUE(AddWebUser(server, "anna", "anna-secret-1"));
  // One statement seeds the data: one place crossed with two things gives two place_thing rows,
  // though nothing reads pt, since PostgreSQL runs data-modifying WITH parts to the end
  // regardless. Bay leaves was due yesterday, Rice is due in 21 days.
  db->Sql(
      "WITH p AS (INSERT INTO place (title) VALUES ('Kitchen') RETURNING id), "
      "t AS (INSERT INTO thing (title) VALUES ('Bay leaves'), ('Rice') RETURNING id, title), "
      "pt AS (INSERT INTO place_thing (thing_id, place_id) SELECT t.id, p.id FROM t, p) "
      "INSERT INTO thing_notification (thing_id, notification_date) SELECT id, CASE title "
      "WHEN 'Bay leaves' THEN now() - interval '1 day' ELSE now() + interval '21 days' END "
      "FROM t");

  // The script finds the reminders by title, so these names have to match the rows inserted above.
  const BrowserRun run = RunBrowserScript(server, "reminders.mjs", locale, "anna", "anna-secret-1",
                                          {{"REMINDER_OVERDUE", "'Bay leaves'"},
                                           {"REMINDER_LATER", "Rice"},
                                           {"WEBHOOK_URL", webhook.URL()}});
  EXPECT_EQ(run.status, 0) << run.output;
  std::printf("%s", run.output.c_str());
  // Checks at the receiver that a webhook request really left the server, whatever the page
  // reported.
  EXPECT_FALSE(webhook.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Languages, WebRemindersTest, ::testing::Values("en-GB", "ru-RU"),
                         [](const auto& info) { return LocaleName(info.param); });

}  // namespace
}  // namespace cubbyhold::testing
