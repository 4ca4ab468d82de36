// cubbyhold-admin as an operator runs it: the real binary, its configuration file and a
// scratch database; a user it adds logs in through the real service.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"

namespace cubbyhold::testing {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// Runs the admin command with these words after its -config option, to its end.
ExitResult Admin(const ScratchDatabase& db, const std::vector<std::string>& words,
                 std::string input = "") {
  ServerConfig config = DefaultConfig(db.settings());
  // The server's default configuration is reused with another binary, so the command gets the
  // scratch database's settings the same way the server does.
  config.binary = CUBBYHOLD_ADMIN_BINARY;
  // Appending keeps what DefaultConfig already put in args; with no words the binary runs on those
  // options alone.
  config.args.insert(config.args.end(), words.begin(), words.end());
  config.input = std::move(input);
  return RunToExit(config, 60s);
}

// The number `user count` prints.
std::string UserCount(const ScratchDatabase& db) {
  ExitResult r = Admin(db, {"user", "count"});
  // ASSERT_EQ would not compile in a function that returns a string, so a failure is noted and the
  // caller goes on. The text keeps its newline, hence "0\n" below.
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  return r.stdout_text;
}

TEST(AdminTest, MigrateTwiceAppliesNothingTheSecondTime) {
  auto db = CreateScratchDatabase(/*with_schema=*/false);
  std::vector<SqlRow> versions;
  for (const auto& entry : std::filesystem::directory_iterator(MigrationsDir())) {
    // The expected rows come from the directory itself, so a new migration needs no change here;
    // the version is the file name without ".sql".
    if (entry.path().extension() == ".sql") versions.push_back({entry.path().stem().string()});
  }
  // A directory iterator gives its entries in no fixed order, while the query below sorts by
  // version.
  std::sort(versions.begin(), versions.end());
  // With no migrations found, the comparisons below would hold with nothing applied.
  ASSERT_FALSE(versions.empty());

  ExitResult first = Admin(*db, {"migrate"});
  ASSERT_EQ(first.status, 0) << first.stderr_text;
  EXPECT_EQ(db->Sql("SELECT version FROM schema_migrations ORDER BY version"), versions);
  // The times are kept as well: a second run that applied a migration again and recorded it anew
  // would leave the same versions but other times.
  const SqlRows applied =
      db->Sql("SELECT version, applied_at::text FROM schema_migrations ORDER BY version");
  // This row would be lost if the second run built the table afresh.
  db->Sql("INSERT INTO place (title) VALUES ('Attic')");

  ExitResult second = Admin(*db, {"migrate"});
  ASSERT_EQ(second.status, 0) << second.stderr_text;
  EXPECT_EQ(db->Sql("SELECT version, applied_at::text FROM schema_migrations ORDER BY version"),
            applied);
  EXPECT_EQ(db->Sql("SELECT title FROM place"), SqlRows{{"Attic"}});
}

TEST(AdminTest, AddedUserIsCountedAndLogsIn) {
  auto db = CreateScratchDatabase();
  EXPECT_EQ(UserCount(*db), "0\n");

  // The spaces around the name must go, while the one inside the password must stay.
  ExitResult added = Admin(*db, {"user", "add", " alice "}, "s3cret pass\n");
  ASSERT_EQ(added.status, 0) << added.stderr_text;
  EXPECT_EQ(UserCount(*db), "1\n");
  SqlRows rows = db->Sql("SELECT username, password FROM \"user\"");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "alice");
  // This prefix marks a bcrypt hash of cost 10, so the password is not stored as typed.
  EXPECT_TRUE(rows[0][1]->starts_with("$2a$10$")) << *rows[0][1];

  ServerProcess server(DefaultConfig(db->settings()));
  HttpClient client(server.port());
  auto login = [&](const char* password) {
    json::object body{{"username", "alice"}, {"password", password}};
    return client.Json("POST", "/api/v1/auth/login", json::serialize(body));
  };
  Response good = login("s3cret pass");
  EXPECT_EQ(good.status, 200) << good.body;
  EXPECT_TRUE(Json(good.body).as_object().at("token").is_string()) << good.body;
  // The part before the space must fail, which shows that the password was not cut there.
  EXPECT_NE(login("s3cret").status, 200);
}

TEST(AdminTest, RefusalsChangeNothing) {
  auto db = CreateScratchDatabase();
  // Gives the taken name something to collide with, and the last check a row that must survive.
  ASSERT_EQ(Admin(*db, {"user", "add", "alice"}, "first\n").status, 0);
  struct Case {
    std::string name;
    std::vector<std::string> words;
    std::string input;
  };
  const std::vector<Case> cases = {
      {"a name of spaces", {"user", "add", "   "}, "secret\n"},
      {"an empty password", {"user", "add", "bob"}, " \n"},
      {"no password at all", {"user", "add", "bob"}, ""},
      {"a name already taken", {"user", "add", "alice"}, "second\n"},
      {"an unknown command", {"user", "remove", "alice"}, ""},
      {"no command", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExitResult r = Admin(*db, c.words, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.stderr_text, "");
    EXPECT_EQ(r.stdout_text, "");
  }
  // One look after the loop is enough: a bob, a second alice or a missing alice from an earlier
  // case would still show.
  EXPECT_EQ(db->Sql("SELECT username FROM \"user\""), SqlRows{{"alice"}});
}

}  // namespace
}  // namespace cubbyhold::testing
