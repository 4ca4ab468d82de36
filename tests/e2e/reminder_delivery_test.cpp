// Reminder mail over real SMTP: the settings routes, digests sent exactly once by two
// instances on one database, and retries with the server's text when the mail server refuses.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/token.h"

namespace cubbyhold {
namespace {

namespace json = boost::json;
using namespace cubbyhold::testing;

// Runs real server processes against a scratch database and a local SMTP peer, and judges them by
// the rows in reminder_delivery and the mails the peer received. A test starts the peer first,
// because the server's settings need its port, then writes users and due things straight into the
// database. The servers find the due reminders themselves, record one delivery per user and thing,
// and send a user's deliveries together as one digest. The tests wait on the database for progress
// and stop the peer at the end to count messages. The settings routes are tested with no mail
// server.
constexpr const char* kUser = "service@example.org";
constexpr const char* kPassword = "mail pass";

class ReminderDeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = CreateScratchDatabase(); }

  // The default password is the one a peer started with kPassword accepts. The refusal test leaves
  // it alone and gives the peer a different one instead.
  ServerConfig Config(const std::string& smtp_port, const std::string& password = kPassword) {
    ServerConfig config = DefaultConfig(db_->settings());
    config.settings["SMTP_HOST"] = "localhost";
    config.settings["SMTP_PORT"] = smtp_port;
    config.settings["SMTP_USER"] = kUser;
    config.settings["SMTP_PASSWORD"] = password;
    // A small interval makes the servers look for due reminders often enough for the tests' waits.
    config.settings["REMINDER_CHECK_INTERVAL"] = "1";
    return config;
  }

  // Users u0, u1... who take their reminders by mail, and things due an hour ago.
  void DueReminders(int users, int things) {
    // The series runs from 0 to users - 1, so 10 gives u0 to u9. One statement inserts users and
    // settings together, and settings other than the address keep their column defaults.
    db_->Sql(
        "WITH u AS (INSERT INTO \"user\" (username, password) SELECT 'u' || i, 'x' "
        "FROM generate_series(0, $1::int - 1) i RETURNING id, username) "
        "INSERT INTO reminder_settings (user_id, email) SELECT id, username || '@example.org' "
        "FROM u",
        {std::to_string(users)});
    // Things are not tied to a user, so each user is due a reminder for each thing: 10 users and
    // 100 things make 1000 deliveries. The hour in the past makes them due at the server's first
    // check.
    db_->Sql(
        "WITH t AS (INSERT INTO thing (title) SELECT 'Thing ' || i FROM generate_series(1, "
        "$1::int) i RETURNING id) "
        "INSERT INTO thing_notification (thing_id, notification_date) "
        "SELECT id, now() - interval '1 hour' FROM t",
        {std::to_string(things)});
  }

  // Made afresh for each test, so counts over whole tables see only that test's rows. As a fixture
  // member it also outlives the servers started in a test body.
  std::unique_ptr<ScratchDatabase> db_;
};

TEST_F(ReminderDeliveryTest, SettingsAreReadAndRefusedAsATable) {
  ServerProcess server(DefaultConfig(db_->settings()));
  db_->Sql("INSERT INTO \"user\" (username, password) VALUES ('anna', 'x')");
  HttpClient client(server.port());
  const std::string token = TokenFor("anna");
  // The user has no settings row yet, so this answer consists of defaults.
  auto initial = client.Get("/api/v1/reminders/settings", {Bearer(token)});
  EXPECT_EQ(initial.body,
            R"({"email":"","zone":"UTC","digest_hour":null,"lead_days":0,"webhooks":[]})");

  // The keys stand in the order the server writes them, because the answers below are compared
  // with this text character by character.
  const std::string good =
      R"({"email":"anna@example.org","zone":"Asia/Tokyo","digest_hour":8,"lead_days":3,)"
      R"("webhooks":["https://ntfy.example.org/anna"]})";
  auto put = client.Json("PUT", "/api/v1/reminders/settings", good, token);
  EXPECT_EQ(put.status, 200);
  EXPECT_EQ(put.body, good);
  EXPECT_EQ(client.Get("/api/v1/reminders/settings", {Bearer(token)}).body, good);

  struct Case {
    std::string body;
    std::string error;
  };
  // The numbers sit just outside their limits: 24 and -1 around 0 to 23, and 61 above 60. The six
  // webhooks are not addresses either, yet the expected error is the count, so that check has to
  // come first.
  const std::vector<Case> cases = {
      {R"({"email":"anna"})", "email: not an e-mail address"},
      {R"({"email":"a b@example.org"})", "email: not an e-mail address"},
      {R"({"zone":"Mars/Olympus"})", "zone: not an IANA time zone"},
      {R"({"digest_hour":24})", "digest_hour: must be from 0 to 23, or null"},
      {R"({"digest_hour":-1})", "digest_hour: must be from 0 to 23, or null"},
      {R"({"lead_days":61})", "lead_days: must be from 0 to 60"},
      {R"({"webhooks":["ftp://example.org/"]})",
       "webhooks: not an http or https address: ftp://example.org/"},
      {R"({"webhooks":["a","b","c","d","e","f"]})", "webhooks: at most 5"},
      {R"({"webhooks":"https://example.org/"})", "webhooks: not a list of texts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = client.Json("PUT", "/api/v1/reminders/settings", c.body, token);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, json::serialize(json::object{{"error", c.error}}));
  }
  // None of the refused requests may have changed anything, so the settings saved earlier must
  // still read back whole.
  EXPECT_EQ(client.Get("/api/v1/reminders/settings", {Bearer(token)}).body, good);
  // The token is accepted, but no user row has this name, hence 404 and not 403.
  EXPECT_EQ(client.Get("/api/v1/reminders/settings", {Bearer(TokenFor("nobody"))}).status, 404);
}

TEST_F(ReminderDeliveryTest, TwoInstancesSendEachDigestOnce) {
  SmtpPeer peer;
  ASSERT_EQ(
      peer.Start(json::object{
          {"kind", "smtp-server"}, {"user", kUser}, {"password", kPassword}, {"brief", true}}),
      "");
  // Ten users, a hundred due reminders: a thousand deliveries, ten digests.
  DueReminders(10, 100);
  {
    // Both instances get the same settings and database, so they compete for the same deliveries.
    ServerProcess first(Config(peer.Port()));
    ServerProcess second(Config(peer.Port()));
    EXPECT_TRUE(db_->WaitFor("SELECT count(*) FROM reminder_delivery WHERE state = 'sent'", "1000",
                             std::chrono::seconds(60)));
    // Leaves both servers running after the last delivery is recorded, so that a late second
    // sending would still reach the peer and be counted.
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }
  // Counts rows in any state, so a duplicate delivery still pending would show here although the
  // wait above looked only at sent ones.
  EXPECT_EQ(db_->One("SELECT count(*) FROM reminder_delivery"), "1000");
  EXPECT_EQ(db_->One("SELECT count(*) FROM reminder_delivery WHERE attempts <> 1"), "0");
  auto events = peer.Stop();
  std::map<std::string, int> per_address;
  for (const auto& m : Events(events, "message")) {
    // Counts by recipient, because the total number of mails alone could hide one user getting two
    // digests and another none.
    for (const auto& to : m.at("to").as_array()) ++per_address[std::string(to.as_string())];
    EXPECT_EQ(m.at("subject"), "Cubbyhold: 100 things are due");
  }
  EXPECT_EQ(per_address.size(), 10u);
  for (const auto& [address, n] : per_address) EXPECT_EQ(n, 1) << address;
}

TEST_F(ReminderDeliveryTest, AKilledSenderLosesNothingAndRepeatsAtMostItsSendsInFlight) {
  SmtpPeer peer;
  // A hundred digests: the kill comes while the first instance is still sending them.
  ASSERT_EQ(
      peer.Start(json::object{
          {"kind", "smtp-server"}, {"user", kUser}, {"password", kPassword}, {"brief", true}}),
      "");
  // Again 1000 deliveries, but as 100 digests of 10 instead of 10 digests of 100, which gives the
  // kill many more mails to fall between.
  DueReminders(100, 10);
  {
    ServerProcess victim(Config(peer.Port()));
    // Waits for the first recorded sending only, so the kill falls after work has begun.
    ASSERT_TRUE(db_->WaitFor("SELECT count(*) > 0 FROM reminder_delivery WHERE state = 'sent'", "t",
                             std::chrono::seconds(30)));
    // SIGKILL cannot be caught, so the process has no chance to finish or record a mail in hand.
    // The -1 stands for an end without an exit code.
    ASSERT_EQ(victim.SignalAndWait(SIGKILL, std::chrono::seconds(5)), -1);
  }
  const std::string sent_before =
      db_->One("SELECT count(*) FROM reminder_delivery WHERE state = 'sent'");
  // If the first instance had already sent everything, the restart would have nothing to recover
  // and the test would prove nothing.
  EXPECT_NE(sent_before, "1000");
  {
    ServerProcess restarted(Config(peer.Port()));
    EXPECT_TRUE(db_->WaitFor("SELECT count(*) FROM reminder_delivery WHERE state = 'sent'", "1000",
                             std::chrono::seconds(60)));
    // Holds for repeated digests too: the attempt that the kill cut short must not be counted.
    EXPECT_EQ(db_->One("SELECT count(*) FROM reminder_delivery WHERE attempts <> 1"), "0");
  }
  EXPECT_EQ(db_->One("SELECT count(*) FROM reminder_delivery"), "1000");
  std::map<std::string, int> per_address;
  const auto reports = peer.Stop();
  for (const auto& m : Events(reports, "message")) {
    for (const auto& to : m.at("to").as_array()) ++per_address[std::string(to.as_string())];
  }
  // Nothing lost; a digest the killed process had handed over but not recorded goes again, once.
  // At most one per sender of the killed instance was in flight.
  EXPECT_EQ(per_address.size(), 100u);
  int repeated = 0;
  for (const auto& [address, n] : per_address) {
    EXPECT_LE(n, 2) << address;
    // Adds only the extra copies: an address with one mail adds 0 and one with two adds 1, so 103
    // mails to 100 addresses give 3.
    repeated += n - 1;
  }
  EXPECT_LE(repeated, 4);
}

TEST_F(ReminderDeliveryTest, ARefusingServerIsRetriedThenFailedWithItsText) {
  SmtpPeer peer;
  // The peer expects a different password from the one the server sends, so each login is refused.
  ASSERT_EQ(peer.Start(json::object{
                {"kind", "smtp-server"}, {"user", kUser}, {"password", "another pass"}}),
            "");
  // One user and one due thing give a single delivery row, which lets the queries below do without
  // a WHERE clause.
  db_->Sql(
      "WITH u AS (INSERT INTO \"user\" (username, password) VALUES ('anna', 'x') RETURNING id) "
      "INSERT INTO reminder_settings (user_id, email) SELECT id, 'anna@example.org' FROM u");
  db_->Sql(
      "WITH t AS (INSERT INTO thing (title) VALUES ('Bay leaves') RETURNING id) "
      "INSERT INTO thing_notification (thing_id, notification_date) "
      "SELECT id, now() - interval '1 hour' FROM t");
  ServerProcess server(Config(peer.Port()));
  // The waits follow the first, second and third attempts. The fourth is the last and has none, so
  // the array is read only while attempt is below 4.
  const char* waits[] = {"1 minute", "5 minutes", "30 minutes"};
  for (int attempt = 1; attempt <= 4; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(db_->WaitFor("SELECT attempts FROM reminder_delivery", std::to_string(attempt),
                             std::chrono::seconds(20)));
    // The planned wait is the distance between the two timestamps, rounded to whole seconds, so
    // the time the test takes to look does not matter.
    const auto row = db_->Sql(
        "SELECT state, outcome, round(extract(epoch FROM next_attempt_at - updated_at)) "
        "FROM reminder_delivery")[0];
    EXPECT_EQ(row[0], attempt < 4 ? "pending" : "failed");
    // 535 is SMTP's reply code for failed authentication; finding it first shows that the server's
    // own text was stored.
    EXPECT_TRUE(row[1]->starts_with("535 ")) << *row[1];
    if (attempt < 4) {
      // The database compares the two as intervals, so 300 seconds equals "5 minutes" without the
      // test converting units.
      EXPECT_EQ(db_->One("SELECT $1::interval = make_interval(secs => $2::double precision)",
                         {waits[attempt - 1], row[2]}),
                "t");
      // The wait is the database's to keep: the test lets it pass at once.
      db_->Sql("UPDATE reminder_delivery SET next_attempt_at = now()");
    }
  }
  // A failed mail is the delivery's record, never the operator's log.
  EXPECT_EQ(server.Stderr(), "");
  // The user must be able to see the final failure through the API, with the channel and the title
  // of the thing it concerned.
  HttpClient client(server.port());
  auto list = client.Get("/api/v1/reminders/deliveries", {Bearer(TokenFor("anna"))});
  ASSERT_EQ(list.status, 200);
  const json::value v = Json(list.body);
  ASSERT_EQ(v.at("deliveries").as_array().size(), 1u);
  EXPECT_EQ(v.at("deliveries").at(0).at("state"), "failed");
  EXPECT_EQ(v.at("deliveries").at(0).at("channel"), "mail");
  EXPECT_EQ(v.at("deliveries").at(0).at("thing_title"), "Bay leaves");
}

}  // namespace
}  // namespace cubbyhold
