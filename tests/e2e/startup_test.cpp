// Start-up as an operator meets it: every failure before listening is one fatal log line and
// exit status 1; a good configuration listens.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"

namespace cubbyhold::testing {
namespace {

const std::regex kLogLine(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d .+\n$)");

class StartupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { db_ = CreateScratchDatabase().release(); }
  static void TearDownTestSuite() { delete db_; }

  static ServerConfig Config() { return DefaultConfig(db_->settings()); }

  // One fatal line, naming what went wrong, and status 1.
  static void ExpectFatal(const ExitResult& r, const std::string& needle) {
    // Tells a server that kept running apart from one that ended with the wrong status.
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1) << r.stderr_text;
    // The dot does not match a line break, so a second log line makes the match fail.
    EXPECT_TRUE(std::regex_match(r.stderr_text, kLogLine)) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find(needle), std::string::npos) << r.stderr_text;
  }

  static ScratchDatabase* db_;
};

ScratchDatabase* StartupTest::db_ = nullptr;

TEST_F(StartupTest, ConfigurationFailuresEndStartUp) {
  {
    ServerConfig c = Config();
    c.args = {};  // the default ../../.env, which is not there
    c.env_file = std::nullopt;
    c.settings.clear();
    ExpectFatal(RunToExit(c), "../../.env");
  }
  {
    ServerConfig c = Config();
    // An empty value falls back to the same default path as no flag at all.
    c.args = {"-config="};
    c.settings.clear();
    ExpectFatal(RunToExit(c), "../../.env");
  }
  {
    ServerConfig c = Config();
    c.settings["DB_MAX_OPEN_CONNS"] = "abc";
    ExpectFatal(RunToExit(c), "cannot parse 'DB_MAX_OPEN_CONNS' as int");
  }
  {
    ServerConfig c = Config();
    c.env_file = "APP_PORT=1\nTHIS LINE IS NOT A SETTING\n";
    // The bad line is the second of the file, and the message has to give that number.
    ExpectFatal(RunToExit(c), ":2:");
  }
  {
    ServerConfig c = Config();
    c.settings["JWT_SECRET_KEY"] = "";
    ExpectFatal(RunToExit(c), "JWT_SECRET_KEY");
  }
}

TEST_F(StartupTest, CommandLine) {
  ServerConfig help = Config();
  help.args = {"-h"};
  ExitResult h = RunToExit(help);
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.stderr_text.find("Path to .env config file"), std::string::npos) << h.stderr_text;

  ServerConfig unknown = Config();
  unknown.args = {"-port", "1"};
  ExitResult u = RunToExit(unknown);
  EXPECT_EQ(u.status, 2);
  EXPECT_NE(u.stderr_text.find("-port"), std::string::npos) << u.stderr_text;

  ServerConfig missing = Config();
  missing.args = {"-config"};
  // The flag with no value at all is a usage error, unlike "-config=" above.
  EXPECT_EQ(RunToExit(missing).status, 2);
}

TEST_F(StartupTest, DatabaseFailuresEndStartUp) {
  ServerConfig refused = Config();
  refused.settings["DB_PORT"] = std::to_string(FreePort());
  ExpectFatal(RunToExit(refused), "127.0.0.1");

  ServerConfig wrong = Config();
  wrong.settings["DB_PASSWORD"] = "not the password";
  // This is PostgreSQL's own wording, so the operator gets to see the reason the database gave.
  ExpectFatal(RunToExit(wrong), "password authentication failed");
}

TEST_F(StartupTest, PortInUseAfterTheDatabaseAnswers) {
  // The port is left at 0, so the system picks a free one, and getsockname reads it back. The
  // socket stays open until the server has exited, which keeps the port taken.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ServerConfig c = Config();
  c.settings["APP_PORT"] = std::to_string(ntohs(addr.sin_port));
  ExpectFatal(RunToExit(c), "listen");
  ::close(fd);
}

TEST_F(StartupTest, PasswordsWithSpacesAndQuotesConnect) {
  const std::string password = "it's a pass word \\ with 'quotes'";
  std::string escaped;
  // Doubles each single quote for the SQL literal, so it's becomes it''s; the server gets the
  // password unescaped.
  for (char ch : password) {
    if (ch == '\'') escaped += '\'';
    escaped += ch;
  }
  // Roles belong to the whole PostgreSQL cluster, so one from an earlier run can outlast its
  // scratch database.
  db_->Sql("DROP ROLE IF EXISTS spaced_role");
  db_->Sql("CREATE ROLE spaced_role LOGIN PASSWORD '" + escaped + "'");
  db_->Sql("GRANT ALL ON ALL TABLES IN SCHEMA public TO spaced_role");
  ServerConfig c = Config();
  c.settings["DB_USER"] = "spaced_role";
  c.settings["DB_PASSWORD"] = password;
  ServerProcess server(c);
  HttpClient client(server.port());
  // A 401 without a token is enough to show that the server connected and listens.
  EXPECT_EQ(client.Get("/metrics").status, 401);
  EXPECT_EQ(server.Stderr(), "");
}

}  // namespace
}  // namespace cubbyhold::testing
