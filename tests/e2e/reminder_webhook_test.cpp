// Reminder webhooks against a loopback listener: signed digests, the receiver's exact answer
// recorded, no redirects followed, private targets refused unless the operator allows them
// (when stored and again when connecting), two instances sending each digest once, and the
// test send of every channel.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <boost/json.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/token.h"
#include "tests/support/webhook_peer.h"

namespace cubbyhold {
namespace {

namespace json = boost::json;
using namespace cubbyhold::testing;
using namespace std::chrono_literals;

// Whole server processes run on a scratch database and post to WebhookPeer listeners, which record
// what they receive and answer as told. A test seeds its user, hooks and reminders in SQL, starts
// a server through Config, and waits on the reminder_delivery row before it reads the peer's
// requests. Hooks written by SetHooks bypass the settings API and its address check, so the check
// made when connecting can be tested by itself. Config's only choice is whether private targets
// are allowed, which deliveries to these loopback peers need.
constexpr const char* kRefused =
    " is a loopback, link-local or private address, which webhooks may not reach "
    "(WEBHOOK_ALLOW_PRIVATE)";

// Lowercase hex HMAC-SHA256, computed apart from the server so that its signature header can be
// compared. The key is the secret's text exactly as the API returned it, with no decoding.
std::string HexHmac(const std::string& key, const std::string& data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int length = 0;
  // HMAC writes the digest size to length, 32 for SHA-256, so the loop reads only that part of the
  // larger buffer and yields 64 characters.
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac.data(), &length);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0x3f gives "3" and then "f".
    out += kDigits[mac[i] >> 4];
    out += kDigits[mac[i] & 0xf];
  }
  return out;
}

// SetUp creates only the database. Each test adds its own user, because when the user, hooks and
// reminder appear relative to the server's start matters.
class ReminderWebhookTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = CreateScratchDatabase(); }

  ServerConfig Config(bool allow_private) {
    ServerConfig config = DefaultConfig(db_->settings());
    config.settings["REMINDER_CHECK_INTERVAL"] = "1";
    // Ends in a slash; the links in a digest are this address followed by "remind/" with no second
    // slash.
    config.settings["PUBLIC_URL"] = "https://home.example.org/inventory/";
    config.settings["WEBHOOK_ALLOW_PRIVATE"] = allow_private ? "true" : "";
    return config;
  }

  // A user anna and one due reminder on "Bay leaves" in Kitchen / Shelf.
  void AnnaWithADueReminder() {
    db_->Sql("INSERT INTO \"user\" (username, password) VALUES ('anna', 'x')");
    ADueReminder();
  }

  // Apart from the user's insert, so that a test can let the reminder appear only once the server
  // is running and the hooks and secret are in place.
  void ADueReminder() {
    db_->Sql(
        "WITH k AS (INSERT INTO place (title) VALUES ('Kitchen') RETURNING id), "
        "s AS (INSERT INTO place (title, parent_id) SELECT 'Shelf', id FROM k RETURNING id), "
        "t AS (INSERT INTO thing (title) VALUES ('Bay leaves') RETURNING id), "
        "pt AS (INSERT INTO place_thing (thing_id, place_id) SELECT t.id, s.id FROM t, s), "
        "n AS (INSERT INTO thing_notification (thing_id, notification_date) "
        "SELECT id, '2026-12-31T09:00:00Z' FROM t RETURNING thing_id) "
        "INSERT INTO reminder_detail (thing_id, note) SELECT thing_id, 'for the stew' FROM n");
  }

  // Needs anna to exist: without her the SELECT finds no row and nothing is stored, with no error.
  // A second call replaces the webhooks and leaves the zone alone.
  void SetHooks(const std::vector<std::string>& hooks) {
    json::array list;
    for (const auto& h : hooks) list.emplace_back(h);
    // The list travels as one JSON parameter and is unpacked into an array by PostgreSQL, so
    // quotes or commas in an address need no escaping here.
    db_->Sql(
        "INSERT INTO reminder_settings (user_id, zone, webhooks) SELECT id, 'Europe/Berlin', "
        "ARRAY(SELECT json_array_elements_text($1::json)) FROM \"user\" WHERE username = 'anna' "
        "ON CONFLICT (user_id) DO UPDATE SET webhooks = EXCLUDED.webhooks",
        {json::serialize(list)});
  }

  std::unique_ptr<ScratchDatabase> db_;
};

TEST_F(ReminderWebhookTest, PrivateTargetsAreRefusedWhenStoredUnlessAllowed) {
  db_->Sql("INSERT INTO \"user\" (username, password) VALUES ('anna', 'x')");
  const std::string token = TokenFor("anna");
  struct Case {
    std::string url;
    std::string host;  // as the refusal names it
  };
  // Covers loopback, the unspecified address, the private IPv4 ranges, shared 100.64 space,
  // link-local and unique local IPv6, and an IPv4 loopback mapped into IPv6. The refusal names the
  // host as written, without IPv6 brackets: "localhost" stays a name and is not shown as the
  // address it resolves to.
  const std::vector<Case> cases = {
      {"http://127.0.0.1:9/hook", "127.0.0.1"},
      {"http://localhost/hook", "localhost"},
      {"http://[::1]/hook", "::1"},
      {"http://0.0.0.0/", "0.0.0.0"},
      {"http://10.1.2.3/", "10.1.2.3"},
      {"http://172.16.0.1/", "172.16.0.1"},
      {"http://192.168.1.10/", "192.168.1.10"},
      {"http://100.64.0.1/", "100.64.0.1"},
      {"https://169.254.169.254/latest/", "169.254.169.254"},
      {"http://[fe80::1]/", "fe80::1"},
      {"http://[fd00::1]/", "fd00::1"},
      {"http://[::ffff:127.0.0.1]/", "::ffff:127.0.0.1"},
  };
  {
    // This server's scope ends before the permissive one starts on the same database.
    ServerProcess server(Config(false));
    HttpClient client(server.port());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.url);
      auto r = client.Json("PUT", "/api/v1/reminders/settings",
                           json::serialize(json::object{{"webhooks", json::array{c.url.c_str()}}}),
                           token);
      EXPECT_EQ(r.status, 400);
      EXPECT_EQ(r.body, json::serialize(json::object{{"error", "webhooks: " + c.host + kRefused}}));
    }
    // The host is not a private address, so it is the user name that gets this refused; the
    // message repeats the whole address.
    auto user_info = client.Json("PUT", "/api/v1/reminders/settings",
                                 R"({"webhooks":["https://a:b@ntfy.example.org/x"]})", token);
    EXPECT_EQ(user_info.status, 400);
    EXPECT_EQ(user_info.body, R"({"error":"webhooks: a user name in the address is not supported: )"
                              R"(https://a:b@ntfy.example.org/x"})");
    // No refused request left a settings row behind, not even an empty one.
    EXPECT_EQ(db_->One("SELECT count(*) FROM reminder_settings"), "0");
  }
  ServerProcess allowed(Config(true));
  HttpClient client(allowed.port());
  // One IPv4 and one IPv6 loopback address, both refused above, are now accepted.
  auto r = client.Json("PUT", "/api/v1/reminders/settings",
                       R"({"webhooks":["http://127.0.0.1:9/hook","http://[::1]/hook"]})", token);
  EXPECT_EQ(r.status, 200) << r.body;
}

TEST_F(ReminderWebhookTest, ADueReminderReachesTheWebhookSignedWithTheSecretShownOnce) {
  WebhookPeer peer;
  peer.Answer(200, "OK", "queued");
  db_->Sql("INSERT INTO \"user\" (username, password) VALUES ('anna', 'x')");
  // Hook and secret come before the reminder, so nothing is due, and nothing can be signed, until
  // the second secret has replaced the first.
  SetHooks({peer.URL("/hook?topic=anna")});
  ServerProcess server(Config(true));
  HttpClient client(server.port());
  const std::string token = TokenFor("anna");
  auto first = client.Json("POST", "/api/v1/reminders/webhook-secret", "{}", token);
  ASSERT_EQ(first.status, 200);
  auto second = client.Json("POST", "/api/v1/reminders/webhook-secret", "{}", token);
  const std::string secret(Json(second.body).at("secret").as_string());
  EXPECT_EQ(secret.size(), 43u);
  // Asking again makes a new secret instead of repeating the old one.
  EXPECT_NE(Json(first.body).at("secret").as_string(), secret);
  // The nonce kept in the database must not show up in the answer that reveals the secret.
  EXPECT_EQ(second.body.find(db_->One("SELECT nonce FROM reminder_webhook_secret")),
            std::string::npos);
  ADueReminder();

  // The delivery row turns "sent" after the peer has answered, so its request is recorded by the
  // time it is read below.
  ASSERT_TRUE(db_->WaitFor("SELECT state FROM reminder_delivery", "sent", 60s));
  const auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& req = requests[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/hook?topic=anna");
  EXPECT_EQ(req.headers.at("content-type"), "application/json");
  // Signed with the second secret: the first signs nothing more.
  EXPECT_EQ(req.headers.at("x-cubbyhold-signature"), "sha256=" + HexHmac(secret, req.body));
  const json::value body = Json(req.body);
  EXPECT_EQ(body.at("subject"), "Cubbyhold: 1 thing is due");
  const auto& line = body.at("reminders").at(0);
  EXPECT_EQ(line.at("title"), "Bay leaves");
  EXPECT_EQ(line.at("place_path"), "Kitchen / Shelf");
  EXPECT_EQ(line.at("note"), "for the stew");
  // Stored as 09:00 UTC and written in the user's zone with its offset, 10:00+01:00 for Berlin in
  // winter.
  EXPECT_EQ(line.at("date"), "2026-12-31T10:00:00+01:00");
  EXPECT_TRUE(
      line.at("done_url").as_string().starts_with("https://home.example.org/inventory/remind/"));
  EXPECT_TRUE(std::string(body.at("text").as_string()).find("Bay leaves (Kitchen / Shelf)") !=
              std::string::npos);
  // The channel holds the full address with its query. The peer's body "queued" is left out: an
  // accepted delivery records the status line alone.
  EXPECT_EQ(
      db_->One("SELECT channel || ' | ' || outcome || ' | ' || attempts FROM reminder_delivery"),
      "webhook " + peer.URL("/hook?topic=anna") + " | 200 OK | 1");
  auto metrics =
      client.Get("/metrics", {Basic(kTestBasicUser, kTestBasicPassword), {"Accept", "text/plain"}});
  EXPECT_NE(metrics.body.find(
                R"(cubbyhold_reminder_deliveries_total{channel="webhook",outcome="sent"} 1)"),
            std::string::npos);

  // The secret must not leak into the server's log either.
  EXPECT_EQ(server.Stderr().find(secret), std::string::npos);
}

TEST_F(ReminderWebhookTest, TheReceiversAnswerIsRecordedAndRedirectsAreNotFollowed) {
  // A live listener as the redirect's destination: a followed redirect would be recorded here.
  WebhookPeer target;
  WebhookPeer peer;
  AnnaWithADueReminder();
  struct Case {
    int status;
    std::string reason;
    std::string body;
    std::map<std::string, std::string> headers;
    std::string outcome;
  };
  // A failed answer is recorded as status, reason and, after a colon, the body. With an empty body
  // the colon goes too, so the redirect is just "302 Found".
  const std::vector<Case> cases = {
      {500, "Internal Server Error", "boom", {}, "500 Internal Server Error: boom"},
      {403, "Forbidden", R"({"error":"forbidden"})", {}, R"(403 Forbidden: {"error":"forbidden"})"},
      {302, "Found", "", {{"Location", target.URL()}}, "302 Found"},
  };
  SetHooks({peer.URL()});
  // Each answer is set before the attempt it is for can start.
  const auto answer = [&](const Case& c) { peer.Answer(c.status, c.reason, c.body, c.headers); };
  // Set before the server exists, since its first attempt may come at once.
  answer(cases[0]);
  ServerProcess server(Config(true));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.outcome);
    // Attempt i + 1 belongs to case i, so the counter shows that this case's answer has been
    // recorded.
    ASSERT_TRUE(db_->WaitFor("SELECT attempts FROM reminder_delivery", std::to_string(i + 1), 30s));
    EXPECT_EQ(db_->One("SELECT state || ' | ' || outcome FROM reminder_delivery"),
              (i + 1 < 4 ? "pending | " : "failed | ") + c.outcome);
    // The next answer goes in before the row is made due; the other way round, the retry could
    // still meet the old answer. Setting next_attempt_at to now spares the test the server's own
    // retry delay.
    if (i + 1 < cases.size()) answer(cases[i + 1]);
    db_->Sql("UPDATE reminder_delivery SET next_attempt_at = now()");
  }
  EXPECT_EQ(peer.Requests().size(), cases.size());
  EXPECT_TRUE(target.Requests().empty());
  EXPECT_EQ(server.Stderr(), "");
}

TEST_F(ReminderWebhookTest, AStoredPrivateTargetIsRefusedAgainWhenConnecting) {
  // As a name that resolved to a public address when stored and to a private one now would be.
  WebhookPeer peer;
  AnnaWithADueReminder();
  // Written straight to the table, which skips the refusal the settings API would give on a server
  // that does not allow private targets.
  SetHooks({peer.URL()});
  ServerProcess server(Config(false));
  ASSERT_TRUE(db_->WaitFor("SELECT attempts FROM reminder_delivery", "1", 30s));
  // The refusal counts as an attempt and leaves the delivery pending. It has the same wording as
  // when storing, but begins with "webhook:" instead of "webhooks:".
  EXPECT_EQ(db_->One("SELECT state || ' | ' || outcome FROM reminder_delivery"),
            std::string("pending | webhook: 127.0.0.1") + kRefused);
  EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(ReminderWebhookTest, TwoInstancesPostEachDigestOnce) {
  WebhookPeer peer;
  // Ten users with a webhook each, a hundred due reminders: a thousand deliveries.
  db_->Sql(
      "WITH u AS (INSERT INTO \"user\" (username, password) SELECT 'u' || i, 'x' "
      "FROM generate_series(0, 9) i RETURNING id, username) "
      "INSERT INTO reminder_settings (user_id, webhooks) "
      "SELECT id, ARRAY[$1 || '?user=' || username] FROM u",
      {peer.URL()});
  db_->Sql(
      "WITH t AS (INSERT INTO thing (title) SELECT 'Thing ' || i FROM generate_series(1, 100) i "
      "RETURNING id) "
      "INSERT INTO thing_notification (thing_id, notification_date) "
      "SELECT id, now() - interval '1 hour' FROM t");
  {
    // Both processes work on the same database and compete for the same due rows.
    ServerProcess first(Config(true));
    ServerProcess second(Config(true));
    EXPECT_TRUE(
        db_->WaitFor("SELECT count(*) FROM reminder_delivery WHERE state = 'sent'", "1000", 60s));
    // Leaves time after the thousandth sent row for a late second post to arrive. The scope then
    // ends both servers, so the counts below are final.
    std::this_thread::sleep_for(3s);
  }
  EXPECT_EQ(db_->One("SELECT count(*) FROM reminder_delivery"), "1000");
  // A retried delivery would also end as "sent"; the attempts column gives it away.
  EXPECT_EQ(db_->One("SELECT count(*) FROM reminder_delivery WHERE attempts <> 1"), "0");
  // Counted by reminder and not by request, since one post can list several. The multiset keeps
  // duplicates that a set would hide.
  std::map<std::string, std::multiset<int64_t>> per_user;
  for (const auto& req : peer.Requests()) {
    const json::value body = Json(req.body);
    for (const auto& line : body.at("reminders").as_array()) {
      per_user[req.target].insert(line.at("thing_id").as_int64());
    }
  }
  EXPECT_EQ(per_user.size(), 10u);
  for (const auto& [target, things] : per_user) {
    // Both sizes are needed. A thing sent twice makes 101 entries of 100 distinct ids; one sent
    // twice while another is lost makes 100 entries but only 99 distinct ids.
    EXPECT_EQ(things.size(), 100u) << target;
    EXPECT_EQ(std::set<int64_t>(things.begin(), things.end()).size(), 100u) << target;
  }
}

TEST_F(ReminderWebhookTest, ATestGoesToEveryChannelWithEachOutcome) {
  SmtpPeer smtp;
  ASSERT_EQ(smtp.Start(json::object{{"kind", "smtp-server"},
                                    {"user", "service@example.org"},
                                    {"password", "mail pass"},
                                    {"brief", true}}),
            "");
  WebhookPeer good;
  WebhookPeer failing;
  failing.Answer(404, "Not Found", "no such topic");
  WebhookPeer silent;
  // Leaves the request unanswered, so this channel can only end by the server's timeout.
  silent.Silent(true);
  db_->Sql("INSERT INTO \"user\" (username, password) VALUES ('anna', 'x')");
  ServerConfig config = Config(true);
  config.settings["SMTP_HOST"] = "localhost";
  config.settings["SMTP_PORT"] = smtp.Port();
  config.settings["SMTP_USER"] = "service@example.org";
  config.settings["SMTP_PASSWORD"] = "mail pass";
  ServerProcess server(config);
  // The client waits 30 s, longer than the server's 10 s limit for a webhook, so it does not give
  // up before the results arrive.
  HttpClient client(server.port(), 30s);
  const std::string token = TokenFor("anna");

  // Anna has no settings row yet: a test with no channels succeeds with an empty list.
  auto none = client.Json("POST", "/api/v1/reminders/test", "{}", token);
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body, R"({"results":[]})");

  // https to a listener that speaks plain HTTP: the handshake fails, and says so.
  const std::string tls = "https://127.0.0.1:" + std::to_string(good.Port()) + "/hook";
  const std::string settings = json::serialize(json::object{
      {"email", "anna@example.org"},
      {"webhooks",
       json::array{good.URL().c_str(), failing.URL().c_str(), silent.URL().c_str(), tls.c_str()}}});
  ASSERT_EQ(client.Json("PUT", "/api/v1/reminders/settings", settings, token).status, 200);
  const auto start = std::chrono::steady_clock::now();
  auto r = client.Json("POST", "/api/v1/reminders/test", "{}", token);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(r.status, 200) << r.body;
  const json::value v = Json(r.body);
  const auto& results = v.at("results").as_array();
  // Mail comes first, then the four webhooks in the order they were stored, which lets the checks
  // below go by index.
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0].at("channel"), "mail");
  EXPECT_EQ(results[0].at("sent"), true);
  // 250 is SMTP's code for an accepted message; the words after it are the peer's own and are not
  // compared.
  EXPECT_TRUE(results[0].at("outcome").as_string().starts_with("250 ")) << results[0];
  EXPECT_EQ(
      results[1],
      (json::object{{"channel", "webhook " + good.URL()}, {"sent", true}, {"outcome", "200 OK"}}));
  EXPECT_EQ(results[2], (json::object{{"channel", "webhook " + failing.URL()},
                                      {"sent", false},
                                      {"outcome", "404 Not Found: no such topic"}}));
  EXPECT_EQ(results[3], (json::object{{"channel", "webhook " + silent.URL()},
                                      {"sent", false},
                                      {"outcome", "webhook: no answer within 10 s"}}));
  EXPECT_EQ(results[4].at("sent"), false);
  EXPECT_TRUE(results[4].at("outcome").as_string().starts_with("webhook: TLS with 127.0.0.1: "))
      << results[4];
  // The silent one was given its ten seconds and no more.
  EXPECT_GE(took, 10s);
  // A second wait of ten seconds, for another channel or a retry, would break this bound.
  EXPECT_LT(took, 20s);
  EXPECT_EQ(Json(good.Requests().at(0).body).at("subject"), "Cubbyhold: a test of your reminders");
  const auto mails = Events(smtp.Stop(), "message");
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].at("subject"), "Cubbyhold: a test of your reminders");
  // Test sends leave no delivery rows, and with no reminder in the database nothing else could
  // have added one.
  EXPECT_EQ(db_->One("SELECT count(*) FROM reminder_delivery"), "0");
}

}  // namespace
}  // namespace cubbyhold
