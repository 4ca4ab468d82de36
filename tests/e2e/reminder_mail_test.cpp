// Reminder mail as a household member receives it: one MIME message per digest with plain and
// HTML parts, and the one-time Done and Snooze links whose pages act only on their button.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cctype>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "internal/services/reminders/links.h"
#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/token.h"

namespace cubbyhold {
namespace {

namespace json = boost::json;
using namespace cubbyhold::testing;
using services::reminders::ActionLinks;
using services::reminders::LinkAction;

// Each test runs a real server process on a scratch database that holds one user and one thing
// with a reminder, and reads the mail the server delivers to an SMTP peer. SetUp seeds the rows
// and starts the peer, and Config then points the server at both. FirstMessage waits for the
// delivery row to turn "sent" before it stops the peer and takes the raw message, so a test
// fetches its mail once. The tests cut the links out of the decoded text and request them over
// HTTP, with Date showing the effect in the database.
constexpr const char* kUser = "service@example.org";
constexpr const char* kPassword = "mail pass";

// Quoted-printable as the mail's parts carry it: soft line breaks joined, "=XX" decoded.
std::string DecodeQuotedPrintable(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      out += text[i];
      continue;
    }
    // An "=" as the last character gives i + 1 == size(), which compare and substr accept as an
    // empty range, so it falls through to the literal case below. Here i skips the CR LF and the
    // loop's own step passes the "=".
    if (text.compare(i + 1, 2, "\r\n") == 0) {
      i += 2;
      continue;
    }
    // The headers hold "=" of their own (charset=utf-8): kept as they are.
    const std::string hex = text.substr(i + 1, 2);
    // The casts matter: isxdigit is undefined for negative values, which bytes of UTF-8 text can
    // be where char is signed.
    if (hex.size() != 2 || !std::isxdigit(static_cast<unsigned char>(hex[0])) ||
        !std::isxdigit(static_cast<unsigned char>(hex[1]))) {
      out += '=';
      continue;
    }
    // One byte at a time: "F=C3=BCnf" yields the bytes C3 and BC, which together are the "ü" of
    // "Fünf".
    out += static_cast<char>(std::stoi(hex, nullptr, 16));
    i += 2;
  }
  return out;
}

class ReminderMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = CreateScratchDatabase();
    // An empty string counts as success. Any other text ends SetUp here, and gtest then skips the
    // test body.
    ASSERT_EQ(peer_.Start(
                  json::object{{"kind", "smtp-server"}, {"user", kUser}, {"password", kPassword}}),
              "");
    // The zone decides how dates read in the mail: 08:00 UTC in December is 09:00 CET.
    db_->Sql(
        "WITH u AS (INSERT INTO \"user\" (username, password) VALUES ('anna', 'x') RETURNING id) "
        "INSERT INTO reminder_settings (user_id, email, zone) SELECT id, 'anna@example.org', "
        "'Europe/Berlin' FROM u");
    // One statement creates the place, the thing, their link, the date and the note, each step
    // taking its ids from the RETURNING of an earlier one. PostgreSQL runs data-modifying WITH
    // parts even when nothing reads them, as with pt and n. The brackets in the title and the
    // umlauts in the note exercise HTML escaping and UTF-8.
    thing_ = db_->Sql(
                    "WITH p AS (INSERT INTO place (title) VALUES ('Kitchen') RETURNING id), "
                    "t AS (INSERT INTO thing (title) VALUES ('Bay leaves <jar>') RETURNING id), "
                    "pt AS (INSERT INTO place_thing (place_id, thing_id) SELECT p.id, t.id "
                    "FROM p, t), "
                    "n AS (INSERT INTO thing_notification (thing_id, notification_date) "
                    "SELECT id, '2026-12-31 08:00:00+00' FROM t) "
                    "INSERT INTO reminder_detail (thing_id, note) SELECT id, 'Fünf Blätter' "
                    "FROM t RETURNING thing_id")[0][0]
                 .value();
  }

  ServerConfig Config(const std::string& public_url) {
    ServerConfig config = DefaultConfig(db_->settings());
    config.settings["SMTP_HOST"] = "localhost";
    // Read from the running peer, so Config belongs after SetUp's Start.
    config.settings["SMTP_PORT"] = peer_.Port();
    config.settings["SMTP_USER"] = kUser;
    config.settings["SMTP_PASSWORD"] = kPassword;
    config.settings["REMINDER_CHECK_INTERVAL"] = "1";
    config.settings["PUBLIC_URL"] = public_url;
    return config;
  }

  // The first message the peer received, waiting up to a minute.
  std::string FirstMessage() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      // Matches exactly one sent row; with two, the loop would run on to its deadline.
      if (db_->Sql("SELECT count(*) FROM reminder_delivery WHERE state = 'sent'")[0][0] == "1") {
        auto messages = Events(peer_.Stop(), "message");
        if (messages.size() == 1) return std::string(messages[0].at("raw").as_string());
        ADD_FAILURE() << messages.size() << " messages";
        return "";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // ADD_FAILURE does not end the test, so the caller goes on with an empty string and its own
    // searches fail too.
    ADD_FAILURE() << "no mail within 60 s";
    return "";
  }

  // The reminder date as text. The LEFT JOIN keeps the thing's row when its notification is gone,
  // so a removed reminder reads "none" instead of leaving no row to index.
  std::string Date() {
    return db_
        ->Sql(
            "SELECT coalesce(notification_date::text, 'none') FROM thing t LEFT JOIN "
            "thing_notification n ON n.thing_id = t.id WHERE t.id = $1",
            {thing_})[0][0]
        .value();
  }

  // A test's ServerProcess is a local of its body, so it is destroyed before these members: the
  // server goes first, then the peer, then the database.
  std::unique_ptr<ScratchDatabase> db_;
  SmtpPeer peer_;
  std::string thing_;
};

TEST_F(ReminderMailTest, ADigestCarriesBothPartsAndLinksThatActOnceOnTheirButton) {
  // The public address only has to appear in the mail. The test drops its "/inventory" prefix from
  // the links and sends the rest to the server's real port.
  ServerProcess server(Config("http://127.0.0.1:1/inventory"));
  const std::string raw = FirstMessage();
  EXPECT_NE(raw.find("Subject: Cubbyhold: 1 thing is due\r\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("From: Cubbyhold <service@example.org>"), std::string::npos) << raw;
  EXPECT_NE(raw.find("Content-Type: multipart/alternative"), std::string::npos) << raw;
  EXPECT_NE(raw.find("Content-Type: text/plain; charset=utf-8"), std::string::npos) << raw;
  EXPECT_NE(raw.find("Content-Type: text/html; charset=utf-8"), std::string::npos) << raw;
  EXPECT_NE(raw.find("Content-Transfer-Encoding: quoted-printable"), std::string::npos) << raw;
  const std::string text = DecodeQuotedPrintable(raw);
  // The date on the user's wall clock, the note in UTF-8, the title escaped in the HTML part.
  EXPECT_NE(text.find("- Bay leaves <jar> (Kitchen), 2026-12-31 09:00 CET: Fünf Blätter\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<li>Bay leaves &lt;jar&gt; (Kitchen), 2026-12-31 09:00 CET: Fünf Blätter"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("no Done or Snooze links"), std::string::npos);

  std::smatch done;
  std::smatch snooze;
  // Searched in the decoded text, since a soft line break inside a link would end the match early.
  // The capture starts at "remind/" and stops at the line's CR.
  ASSERT_TRUE(std::regex_search(
      text, done, std::regex(R"(Done: http://127\.0\.0\.1:1/inventory/(remind/[^\s]+))")));
  ASSERT_TRUE(std::regex_search(
      text, snooze,
      std::regex(R"(Snooze a week: http://127\.0\.0\.1:1/inventory/(remind/[^\s]+))")));
  const std::string done_path = "/" + done[1].str();
  const std::string snooze_path = "/" + snooze[1].str();
  EXPECT_NE(text.find("href=\"http://127.0.0.1:1/inventory" + done_path + "\""), std::string::npos);

  HttpClient client(server.port());
  // Opening a link (as a scanner would) shows one button and changes nothing.
  auto page = client.Get(done_path);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.Header("Referrer-Policy"), "no-referrer");
  EXPECT_NE(page.body.find("<h1>Bay leaves &lt;jar&gt;</h1>"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("<form method=\"post\"><button type=\"submit\">Mark as done</button>"),
            std::string::npos)
      << page.body;
  EXPECT_EQ(Date(), "2026-12-31 08:00:00+00");

  // The same path with POST is the button press; it removes the notification, which the cases
  // below depend on.
  auto press = client.Do("POST", done_path);
  EXPECT_EQ(press.status, 200);
  EXPECT_NE(press.body.find("Done. The reminder is removed."), std::string::npos) << press.body;
  EXPECT_EQ(Date(), "none");

  struct Case {
    std::string path;
    std::string method;
    int status;
    std::string says;
  };
  std::string altered = done_path;
  // Picks "B" when the last character is already "A", so the altered link differs whatever the
  // signature ends in.
  altered.back() = altered.back() == 'A' ? 'B' : 'A';
  const ActionLinks signer(kTestJwtKey);
  const int64_t occurrence = 1798704000;  // 2026-12-31 08:00 UTC
  const std::string expired =
      "/remind/" + signer.Sign(std::stoll(thing_), occurrence, LinkAction::kDone,
                               std::chrono::system_clock::now() - std::chrono::hours(24 * 15));
  // Signed just now for the right thing and occurrence, so only the key can be the ground for
  // refusing it.
  const std::string other_key =
      "/remind/" + ActionLinks("another key")
                       .Sign(std::stoll(thing_), occurrence, LinkAction::kDone,
                             std::chrono::system_clock::now());
  // The Done press has removed the date, so the Done link counts as used and the unused Snooze
  // link finds its reminder changed. Showing the page and pressing the button get the same answer.
  // The expired link also points at the removed reminder, yet is answered by its age.
  const std::vector<Case> cases = {
      {done_path, "POST", 410, "This link was already used"},
      {done_path, "GET", 410, "This link was already used"},
      {snooze_path, "GET", 409, "This reminder has changed"},
      {snooze_path, "POST", 409, "This reminder has changed"},
      {altered, "POST", 400, "This link is not valid"},
      {other_key, "POST", 400, "This link is not valid"},
      {"/remind/1.2.d.3", "GET", 400, "This link is not valid"},
      {expired, "POST", 410, "This link has expired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    auto r = client.Do(c.method, c.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.body.find("<h1>" + c.says + "</h1>"), std::string::npos) << r.body;
  }
  EXPECT_EQ(server.Stderr(), "");
}

TEST_F(ReminderMailTest, ASnoozeLinkMovesTheDateAWeekOnTheWallClock) {
  // This address ends in a slash and the first test's does not; both patterns expect exactly one
  // slash before "remind/".
  ServerProcess server(Config("http://127.0.0.1:1/"));
  const std::string text = DecodeQuotedPrintable(FirstMessage());
  std::smatch snooze;
  ASSERT_TRUE(std::regex_search(
      text, snooze, std::regex(R"(Snooze a week: http://127\.0\.0\.1:1/(remind/\S+))")));
  HttpClient client(server.port());
  auto press = client.Do("POST", "/" + snooze[1].str());
  EXPECT_EQ(press.status, 200);
  EXPECT_NE(press.body.find("Snoozed for a week."), std::string::npos) << press.body;
  // Seven days on from 2026-12-31 08:00 UTC. Berlin is on winter time at both ends, so 09:00 there
  // stays 08:00 UTC.
  EXPECT_EQ(Date(), "2027-01-07 08:00:00+00");
}

TEST_F(ReminderMailTest, WithoutAPublicAddressTheMailSaysWhyItHasNoLinks) {
  ServerProcess server(Config(""));
  const std::string text = DecodeQuotedPrintable(FirstMessage());
  // The decoded text holds both parts, so this rules out a link in either one.
  EXPECT_EQ(text.find("remind/"), std::string::npos) << text;
  EXPECT_NE(text.find("This mail has no Done or Snooze links: the service's public address "
                      "(PUBLIC_URL) is not set."),
            std::string::npos)
      << text;
  // Counted among the reminder deliveries, not among the operator's mails.
  HttpClient client(server.port());
  auto metrics =
      client.Get("/metrics", {Basic(kTestBasicUser, kTestBasicPassword), {"Accept", "text/plain"}});
  EXPECT_NE(
      metrics.body.find("cubbyhold_reminder_deliveries_total{channel=\"mail\",outcome=\"sent\"} 1"),
      std::string::npos)
      << metrics.body;
  EXPECT_EQ(metrics.body.find("cubbyhold_mails_total{outcome=\"sent\"} 1"), std::string::npos);
}

TEST_F(ReminderMailTest, TheDigestListsTheThingsRunningLow) {
  // Inserted before the server starts, so that the first digest already includes it. The batteries
  // have 1 of at least 4 and are low; the bay leaves have 9 of at least 2 and are not. SetUp's
  // Kitchen is the only place, so the join with place yields one row.
  db_->Sql(
      "WITH t AS (INSERT INTO thing (title) VALUES ('AA batteries') RETURNING id), "
      "pt AS (INSERT INTO place_thing (place_id, thing_id) SELECT p.id, t.id FROM place p, t), "
      "q AS (INSERT INTO thing_quantity (thing_id, quantity, minimum) SELECT id, 1, 4 FROM t) "
      "INSERT INTO thing_quantity (thing_id, quantity, minimum) VALUES ($1, 9, 2)",
      {thing_});
  ServerProcess server(Config(""));
  const std::string text = DecodeQuotedPrintable(FirstMessage());
  EXPECT_NE(text.find("Running low:\r\n\r\n- AA batteries (Kitchen): 1 left, minimum 4\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<li>AA batteries (Kitchen): 1 left, minimum 4</li>"), std::string::npos)
      << text;
  // The thing that is due has enough left.
  EXPECT_EQ(text.find("9 left"), std::string::npos) << text;
}

}  // namespace
}  // namespace cubbyhold
