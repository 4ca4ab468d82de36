// The operator's mail for a server error, sent by the real binary to a real SMTP server: the
// failure is a statement against a table dropped under the running service.

#include <gtest/gtest.h>

#include <boost/json.hpp>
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

TEST(OperatorMailTest, AServerErrorIsMailedBeforeTheAnswer) {
  SmtpPeer peer;
  ASSERT_EQ(peer.Start({{"kind", "smtp-server"}, {"user", kUser}, {"password", kPassword}}), "");
  auto db = CreateScratchDatabase();
  ServerConfig config = DefaultConfig(db->settings());
  config.settings["SMTP_HOST"] = "localhost";
  config.settings["SMTP_PORT"] = peer.Port();
  config.settings["SMTP_USER"] = kUser;
  config.settings["SMTP_PASSWORD"] = kPassword;
  config.settings["ERRORS_EMAIL"] = kOperator;
  ServerProcess server(config);
  db->Sql("DROP TABLE thing_tag, tag CASCADE");

  HttpClient client(server.port());
  const HeaderList auth = {Bearer(TokenFor("someone"))};
  Response failed = client.Get("/api/v1/tags", auth);
  ASSERT_EQ(failed.status, 500) << failed.body;
  const std::string text(Json(failed.body).as_object().at("error").as_string());
  EXPECT_NE(text.find("\"tag\""), std::string::npos) << text;
  // A client's error carries its text too, but goes to nobody.
  Response refused = client.Get("/api/v1/tags/abc", auth);
  EXPECT_EQ(refused.status, 404) << refused.body;

  // The mail went out before the answer, so the peer has it already.
  auto events = peer.Stop();
  auto auths = Events(events, "auth");
  ASSERT_EQ(auths.size(), 1u);
  EXPECT_EQ(auths[0].at("username").as_string(), kUser);
  EXPECT_EQ(auths[0].at("password").as_string(), kPassword);
  auto messages = Events(events, "message");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].at("from").as_string(), kUser);
  EXPECT_EQ(messages[0].at("to"), json::array{kOperator});
  const std::string raw(messages[0].at("raw").as_string());
  EXPECT_NE(raw.find("Subject: AUTO - Cubbyhold error\r\n"), std::string::npos) << raw;
  EXPECT_TRUE(raw.ends_with("\r\n\r\n" + text + "\r\n")) << raw;
  EXPECT_NE(server.Stderr().find(text), std::string::npos) << server.Stderr();
}

TEST(OperatorMailTest, AMailThatCannotBeSentIsLoggedAndTheAnswerStaysTheSame) {
  auto db = CreateScratchDatabase();
  ServerConfig config = DefaultConfig(db->settings());
  // Nothing listens on port 1 of the loopback address: the connection is refused.
  config.settings["SMTP_HOST"] = "127.0.0.1";
  config.settings["SMTP_PORT"] = "1";
  config.settings["SMTP_USER"] = kUser;
  config.settings["SMTP_PASSWORD"] = kPassword;
  config.settings["ERRORS_EMAIL"] = kOperator;
  ServerProcess server(config);
  db->Sql("DROP TABLE thing_tag, tag CASCADE");

  HttpClient client(server.port());
  Response failed = client.Get("/api/v1/tags", {Bearer(TokenFor("someone"))});
  ASSERT_EQ(failed.status, 500) << failed.body;
  EXPECT_NE(Json(failed.body).as_object().at("error").as_string().find("\"tag\""),
            std::string::npos)
      << failed.body;
  EXPECT_NE(server.Stderr().find("error mail to operator@example.org not sent: "),
            std::string::npos)
      << server.Stderr();
}

}  // namespace
}  // namespace cubbyhold::testing
