// The error handler's log line and operator mail, seen from outside the real binary with a real
// SMTP server: the failure is a statement against a table dropped under the running service.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <regex>
#include <string>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/token.h"

namespace cubbyhold::testing {
namespace {

namespace json = boost::json;

constexpr const char* kUser = "service@example.org";
constexpr const char* kPassword = "mail pass";
constexpr const char* kOperator = "operator@example.org";

// The mail counter's value for one outcome as the metrics page shows it ("" when absent).
std::string MailCounter(HttpClient& client, const std::string& outcome) {
  Response r =
      client.Get("/metrics", {Basic(kTestBasicUser, kTestBasicPassword), {"Accept", "text/plain"}});
  const std::string key = "cubbyhold_mails_total{outcome=\"" + outcome + "\"} ";
  size_t at = r.body.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return r.body.substr(at, r.body.find('\n', at) - at);
}

TEST(OperatorMailTest, AServerErrorIsLoggedAndMailedOnlyWithAnOperatorAddress) {
  enum class Peer { kAccepting, kWrongPassword, kNoAuth, kAbsent, kDisabled };
  struct Case {
    const char* name;
    const char* errors_email;
    Peer peer;
    int lines;
    int messages;
    const char* sent;
    const char* failed;
  } cases[] = {
      {"no operator address", "", Peer::kAccepting, 0, 0, "0", "0"},
      {"operator address", kOperator, Peer::kAccepting, 1, 1, "1", "0"},
      {"sender disabled", kOperator, Peer::kDisabled, 1, 0, "0", "0"},
      {"login refused", kOperator, Peer::kWrongPassword, 1, 0, "0", "1"},
      {"no AUTH offered", kOperator, Peer::kNoAuth, 1, 0, "0", "1"},
      {"no SMTP server", kOperator, Peer::kAbsent, 1, 0, "0", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpPeer peer;
    json::object options{{"kind", "smtp-server"}, {"user", kUser}, {"password", kPassword}};
    if (c.peer == Peer::kWrongPassword) options["password"] = "another pass";
    if (c.peer == Peer::kNoAuth) options["auth"] = false;
    ASSERT_EQ(peer.Start(options), "");

    auto db = CreateScratchDatabase();
    ServerConfig config = DefaultConfig(db->settings());
    // Nothing listens on port 1 of the loopback address: the connection is refused.
    config.settings["SMTP_HOST"] = c.peer == Peer::kAbsent ? "127.0.0.1" : "localhost";
    config.settings["SMTP_PORT"] = c.peer == Peer::kAbsent ? "1" : peer.Port();
    config.settings["SMTP_USER"] = c.peer == Peer::kDisabled ? "" : kUser;
    config.settings["SMTP_PASSWORD"] = kPassword;
    config.settings["ERRORS_EMAIL"] = c.errors_email;
    ServerProcess server(config);
    db->Sql("DROP TABLE thing_tag, tag CASCADE");

    HttpClient client(server.port());
    const HeaderList auth = {Bearer(TokenFor("someone"))};
    Response failed = client.Get("/api/v1/tags", auth);
    ASSERT_EQ(failed.status, 500) << failed.body;
    const std::string text(Json(failed.body).as_object().at("error").as_string());
    EXPECT_NE(text.find("\"tag\""), std::string::npos) << text;
    // Client errors carry their text too, and a token failure none, but neither reaches anyone.
    EXPECT_EQ(client.Get("/api/v1/tags/abc", auth).status, 404);
    EXPECT_EQ(client.Get("/api/v1/tags").status, 403);

    // The log is the one line "YYYY/MM/DD hh:mm:ss TEXT", or nothing at all.
    const std::string log = server.Stderr();
    if (c.lines == 0) {
      EXPECT_EQ(log, "");
    } else {
      static const std::regex kLine(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
      ASSERT_EQ(log.size(), 20 + text.size() + 1) << log;
      EXPECT_TRUE(std::regex_match(log.substr(0, 20), kLine)) << log;
      EXPECT_EQ(log.substr(20), text + "\n") << log;
    }
    EXPECT_EQ(MailCounter(client, "sent"), c.sent);
    EXPECT_EQ(MailCounter(client, "failed"), c.failed);

    // The mail, when there is one, went out before the answer, so the peer has it already.
    auto events = peer.Stop();
    if (c.errors_email[0] == '\0') {
      EXPECT_TRUE(Events(events, "connect").empty());
    }
    auto messages = Events(events, "message");
    ASSERT_EQ(messages.size(), static_cast<size_t>(c.messages));
    if (c.messages == 0) continue;
    EXPECT_EQ(messages[0].at("from").as_string(), kUser);
    EXPECT_EQ(messages[0].at("to"), json::array{kOperator});
    const std::string raw(messages[0].at("raw").as_string());
    EXPECT_NE(raw.find("Subject: AUTO - Cubbyhold error\r\n"), std::string::npos) << raw;
    EXPECT_TRUE(raw.ends_with("\r\n\r\n" + text + "\r\n")) << raw;
  }
}

}  // namespace
}  // namespace cubbyhold::testing
