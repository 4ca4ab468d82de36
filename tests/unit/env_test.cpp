/*
 * Checks how settings travel from the command line to typed accessors: option parsing, the dotenv
 * syntax, integer literals, and then the loader that joins them with environment variables. The
 * pieces are tested as plain functions on strings, while loader tests write a real file in a
 * scratch directory and pass a map-backed lookup in place of the process environment, so the
 * machine's own variables cannot change the result. Most tests walk a table and put the row's
 * input or name in a scoped trace, so a failure tells which row broke. Error messages are compared
 * whole, which makes their exact wording part of the contract.
 */
#include "internal/services/env/env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "internal/base/parse_int.h"
#include "internal/services/env/command_line.h"
#include "internal/services/env/dotenv.h"

namespace env = cubbyhold::services::env;
namespace base = cubbyhold::base;
using Outcome = env::CommandLine::Outcome;

namespace {

// Expected character for character, including the four spaces and the tab before the description.
// The failure rows below append this text after their one-line reason.
const std::string kUsage = "Usage of prog:\n  -config string\n    \tPath to .env config file\n";

TEST(CommandLine, UsageText) { EXPECT_EQ(env::Usage("prog"), kUsage); }

// One command line, without the program name, and what parsing it must give. Rows that expect help
// or failure leave config empty, and it is not compared for them.
struct LineCase {
  std::vector<std::string> args;
  Outcome outcome;
  std::string config;  // when parsed
  std::string output;  // whole standard error text
};

TEST(CommandLine, Forms) {
  // One or two dashes are equal, and the last -config wins. An empty value means the default path
  // even after an earlier one: "-config=a" then "-config=" gives "../../.env", not "a". The
  // argument after a bare -config is taken as its value even if it starts with a dash. Parsing
  // stops at the first plain word, "-" or "--", so a later -bogus is no error. An unknown option
  // is reported with one dash and without its value ("--x=1" gives "-x"), but bad syntax is quoted
  // as typed.
  const LineCase cases[] = {
      {{}, Outcome::kParsed, "../../.env", ""},
      {{"-config", "a.env"}, Outcome::kParsed, "a.env", ""},
      {{"-config=a.env"}, Outcome::kParsed, "a.env", ""},
      {{"--config", "a.env"}, Outcome::kParsed, "a.env", ""},
      {{"--config=a.env"}, Outcome::kParsed, "a.env", ""},
      {{"-config=a=b.env"}, Outcome::kParsed, "a=b.env", ""},
      {{"-config="}, Outcome::kParsed, "../../.env", ""},
      {{"-config", ""}, Outcome::kParsed, "../../.env", ""},
      {{"-config", "-x"}, Outcome::kParsed, "-x", ""},
      {{"-config=a", "-config=b"}, Outcome::kParsed, "b", ""},
      {{"-config=a", "-config="}, Outcome::kParsed, "../../.env", ""},
      {{"-config=a", "rest", "-bogus"}, Outcome::kParsed, "a", ""},
      {{"rest", "-config=b"}, Outcome::kParsed, "../../.env", ""},
      {{"--", "-config=b"}, Outcome::kParsed, "../../.env", ""},
      {{"-", "-config=b"}, Outcome::kParsed, "../../.env", ""},
      {{"-h"}, Outcome::kHelp, "", kUsage},
      {{"-help"}, Outcome::kHelp, "", kUsage},
      {{"--h"}, Outcome::kHelp, "", kUsage},
      {{"--help"}, Outcome::kHelp, "", kUsage},
      {{"-config=a", "-h"}, Outcome::kHelp, "", kUsage},
      {{"-x"}, Outcome::kFailed, "", "flag provided but not defined: -x\n" + kUsage},
      {{"--x=1"}, Outcome::kFailed, "", "flag provided but not defined: -x\n" + kUsage},
      {{"-Config=a"}, Outcome::kFailed, "", "flag provided but not defined: -Config\n" + kUsage},
      {{"-config"}, Outcome::kFailed, "", "flag needs an argument: -config\n" + kUsage},
      {{"---config=a"}, Outcome::kFailed, "", "bad flag syntax: ---config=a\n" + kUsage},
      {{"-=a"}, Outcome::kFailed, "", "bad flag syntax: -=a\n" + kUsage},
  };
  for (const auto& c : cases) {
    std::string joined;
    // The brackets keep empty arguments visible: "-config" followed by an empty string is traced
    // as "[-config][]".
    for (const auto& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    env::CommandLine line = env::ParseCommandLine("prog", c.args);
    EXPECT_EQ(line.outcome, c.outcome);
    if (c.outcome == Outcome::kParsed) {
      EXPECT_EQ(line.config, c.config);
    }
    EXPECT_EQ(line.output, c.output);
  }
}

// Builds a main-style argv over the caller's strings without copying their text. The array is
// static so that it outlives the return, but the next call overwrites it, and the pointers hold
// only while args is alive and unmodified.
char** Argv(std::vector<std::string>& args) {
  static std::vector<char*> pointers;
  pointers.clear();
  for (auto& a : args) pointers.push_back(a.data());
  // The null entry matches the argv[argc] terminator that main receives. It is not counted in the
  // argc that callers pass.
  pointers.push_back(nullptr);
  return pointers.data();
}

// Help and option errors end the process inside Init, so each row has to run in a child process.
// The DeathTest suffix makes GoogleTest schedule this suite ahead of ordinary ones.
TEST(InitDeathTest, HelpAndBadOptionsEndTheProcess) {
  // The threadsafe style starts the test binary afresh for each child instead of continuing from a
  // bare fork, which is slower but does not depend on which threads the parent has running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::vector<std::string> args;
    int status;
    // A regular expression searched for anywhere in the child's standard error, so a fragment of
    // the message is enough.
    std::string stderr_pattern;
  };
  // Requested help exits with 0, a usage mistake with 2.
  const Case cases[] = {
      {{"prog", "-h"}, 0, "Usage of prog:"},
      {{"prog", "--help"}, 0, "Path to .env config file"},
      {{"prog", "-nope"}, 2, "flag provided but not defined: -nope"},
      {{"prog", "-config"}, 2, "flag needs an argument: -config"},
  };
  // Copied by value because Argv needs writable strings and the table is const.
  for (auto c : cases) {
    SCOPED_TRACE(c.args.back());
    // Passes only if the child exits with the given status and its error text matches. If Init
    // returned instead, the check would fail.
    EXPECT_EXIT((void)env::Init(static_cast<int>(c.args.size()), Argv(c.args)),
                testing::ExitedWithCode(c.status), c.stderr_pattern);
  }
}

// Gives each test a scratch directory that is removed afterwards with everything in it. The
// process ID in its name keeps test processes running at the same time apart.
class TempDir : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("cubbyhold_env_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Creates the file or replaces its former content, so loops can reuse one name for every row.
  // The temporary stream is closed at the end of its statement, so the text is on disk before the
  // path is returned. Binary mode keeps line endings exactly as the row gives them.
  std::string Write(const std::string& name, const std::string& text) {
    std::filesystem::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }

  std::filesystem::path dir_;
};

using Env = std::map<std::string, std::string>;

// Makes a lookup that owns its map, so it stays valid after the caller's map is gone. An unset
// variable gives nullopt and a variable set to nothing gives an empty string. Names are matched
// case-sensitively, which the mixed-case rows rely on.
env::Lookup LookupIn(Env vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST_F(TempDir, InitReadsTheNamedFile) {
  std::string missing = (dir_ / "missing.env").string();
  std::vector<std::string> args = {"prog", "-config=" + missing};
  // An unreadable file comes back as an error rather than ending the process, so no child process
  // is needed. The path in the message shows that the -config value reached the loader.
  auto s = env::Init(static_cast<int>(args.size()), Argv(args));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, "open " + missing + ": no such file or directory");
}

TEST(Dotenv, Syntax) {
  struct Case {
    std::string text;
    // A list rather than a map, because the parser must keep file order and repeated keys.
    // Choosing between duplicates is left to the loader.
    std::vector<std::pair<std::string, std::string>> entries;
  };
  const Case cases[] = {
      {"", {}},
      {"\n\n  \n\t\n", {}},
      {"# comment\n  # indented comment\nA=1", {{"A", "1"}}},
      {"A=1\nb=2\r\nC=3\n", {{"A", "1"}, {"b", "2"}, {"C", "3"}}},
      {"A=", {{"A", ""}}},
      {"A = spaced value  \t", {{"A", "spaced value"}}},
      {"  A=1", {{"A", "1"}}},
      {"export A=1", {{"A", "1"}}},
      {"export\tA=1", {{"A", "1"}}},
      {"export=1", {{"export", "1"}}},
      {"A=a=b", {{"A", "a=b"}}},
      {"A=\"double quoted\"", {{"A", "double quoted"}}},
      {"A='single quoted'", {{"A", "single quoted"}}},
      {"A=  \"  keeps spaces  \"  ", {{"A", "  keeps spaces  "}}},
      {"A=\"\"", {{"A", ""}}},
      {"A=''", {{"A", ""}}},
      {"A=\"a\\nb\\tc\\\"d\\\\e\\'f\\xg\"", {{"A", "a\nb\tc\"d\\e'f\\xg"}}},
      {"A='a\\nb \"c\"'", {{"A", "a\\nb \"c\""}}},
      {"A=\"it's # not a comment\"", {{"A", "it's # not a comment"}}},
      {"A=\"q\" # comment", {{"A", "q"}}},
      {"A='q'# comment", {{"A", "q"}}},
      {"A=value # comment", {{"A", "value"}}},
      {"A=value\t# comment", {{"A", "value"}}},
      {"A=pa#ss", {{"A", "pa#ss"}}},
      {"A=#notcomment", {{"A", "#notcomment"}}},
      {"A= # only a comment", {{"A", ""}}},
      {"A=a\"b'c", {{"A", "a\"b'c"}}},
      {"A=$HOME", {{"A", "$HOME"}}},
      {"a.b-c_1=x", {{"a.b-c_1", "x"}}},
      {"A=1\nA=2", {{"A", "1"}, {"A", "2"}}},
      {"A=caf\xc3\xa9", {{"A", "caf\xc3\xa9"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = env::ParseDotenv(c.text, "test.env");
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    std::vector<std::pair<std::string, std::string>> got;
    // Turned into pairs so that one comparison covers count, order, keys and values.
    for (const auto& e : *parsed) got.emplace_back(e.key, e.value);
    EXPECT_EQ(got, c.entries);
  }
}

TEST(Dotenv, MalformedLinesNameFileAndLine) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"A=1\nno equals sign", "test.env:2: expected KEY=value"},
      {"# c\n\n=value", "test.env:3: missing key before \"=\""},
      {" = value", "test.env:1: missing key before \"=\""},
      {"A B=1", "test.env:1: invalid key \"A B\""},
      {"A=1\r\nexport B", "test.env:2: expected KEY=value"},
      {"A=\"open", "test.env:1: unterminated quoted value"},
      {"A='open", "test.env:1: unterminated quoted value"},
      {"A=\"spans\nlines\"", "test.env:1: unterminated quoted value"},
      {"A=\"ends in backslash\\\"", "test.env:1: unterminated quoted value"},
      {"A=\"q\"junk", "test.env:1: unexpected text after closing quote"},
      {"A='q' junk", "test.env:1: unexpected text after closing quote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = env::ParseDotenv(c.text, "test.env");
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, c.error);
  }
}

TEST(ParseInt, Literals) {
  struct Case {
    std::string text;
    int64_t value;
  };
  // The prefix picks the base, and a bare leading zero means octal, so "010" is 8. A sign comes
  // before the prefix, and an underscore may stand between digits or right after the prefix:
  // "-0b1_0" is binary 10 negated, -2. The smallest value needs its own row because its magnitude
  // is one more than the largest positive value.
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-42", -42},
      {"0x10", 16},
      {"0X1f", 31},
      {"010", 8},
      {"0o17", 15},
      {"0O7", 7},
      {"0b101", 5},
      {"0B1", 1},
      {"1_000", 1000},
      {"0x_1F", 31},
      {"0_7", 7},
      {"-0b1_0", -2},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"0x7fffffffffffffff", std::numeric_limits<int64_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = base::ParseInt(c.text);
    ASSERT_TRUE(v.ok()) << v.error().message;
    EXPECT_EQ(*v, c.value);
  }
}

TEST(ParseInt, Failures) {
  const std::string syntax = "invalid syntax", range = "value out of range";
  struct Case {
    std::string text;
    std::string reason;
  };
  // Blanks are not trimmed, and an underscore may not lead, trail or be doubled. "08" fails
  // because the zero selects octal, where 8 is no digit. In the last row the digits overflow
  // before the stray "x" is reached, so the range error is reported instead of the syntax error.
  const Case cases[] = {
      {"", syntax},
      {"abc", syntax},
      {"-", syntax},
      {"+", syntax},
      {" 5", syntax},
      {"5 ", syntax},
      {"1.5", syntax},
      {"08", syntax},
      {"0x", syntax},
      {"0b", syntax},
      {"0b2", syntax},
      {"0o8", syntax},
      {"0xg", syntax},
      {"_1", syntax},
      {"1_", syntax},
      {"1__0", syntax},
      {"--1", syntax},
      {"0x1_", syntax},
      {"1e3", syntax},
      {"9223372036854775808", range},
      {"-9223372036854775809", range},
      {"0x10000000000000000", range},
      {"99999999999999999999x", range},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = base::ParseInt(c.text);
    ASSERT_FALSE(v.ok());
    // Plain concatenation is enough here because no input in this table has a character that needs
    // escaping. The next test covers those.
    EXPECT_EQ(v.error().message, "strconv.ParseInt: parsing \"" + c.text + "\": " + c.reason);
  }
}

TEST(ParseInt, QuotesControlCharactersLikeGo) {
  // Five characters: a letter, a quote, a backslash, a newline and the byte 1. The message must
  // show the last four as \", \\, \n and \x01, which the raw string below spells out literally.
  auto v = base::ParseInt("a\"\\\n\x01");
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().message, R"(strconv.ParseInt: parsing "a\"\\\n\x01": invalid syntax)");
}

// Values differ from one another, so an accessor wired to the wrong key fails its check.
// CORS_ALLOW_ORIGING must keep this spelling: it is the key the loader reads, and a later row
// shows that the form ending in ORIGINS sets nothing.
const char* kAllKeys =
    "APP_PORT=8080\n"
    "DB_HOST=db.local\n"
    "DB_PORT=5432\n"
    "DB_NAME=cubbyhold\n"
    "DB_USER=cubby\n"
    "DB_PASSWORD='s3cret pw'\n"
    "DB_MAX_OPEN_CONNS=10\n"
    "DB_MAX_IDLE_CONNS=5\n"
    "DB_MAX_CONN_LIFETIME=300\n"
    "DB_MAX_IDLE_CONN_LIFETIME=60\n"
    "DB_STATEMENT_TIMEOUT=30\n"
    "CORS_ALLOW_ORIGING=https://a.example,https://b.example\n"
    "CORS_ALLOW_METHODS=GET,POST\n"
    "JWT_SECRET_KEY=\"key with # hash\"\n"
    "JWT_LIFETIME=3600\n"
    "BASIC_AUTH_USER=admin\n"
    "BASIC_AUTH_PASSWORD=pw\n"
    "SMTP_HOST=mail.example\n"
    "SMTP_PORT=587\n"
    "SMTP_USER=robot@example\n"
    "SMTP_PASSWORD=mailpw\n"
    "ERRORS_EMAIL=ops@example\n"
    "BACKUP_TIMEOUT=900\n";

TEST_F(TempDir, EveryKeyReachesItsAccessor) {
  auto s = env::Load(Write("all.env", kAllKeys), LookupIn({}));
  ASSERT_TRUE(s.ok()) << s.error().message;
  // Ports are handed out as text, while limits, lifetimes and timeouts below are integers.
  EXPECT_EQ(s->AppPort(), "8080");
  EXPECT_EQ(s->DBHost(), "db.local");
  EXPECT_EQ(s->DBPort(), "5432");
  EXPECT_EQ(s->DBName(), "cubbyhold");
  EXPECT_EQ(s->DBUser(), "cubby");
  EXPECT_EQ(s->DBPassword(), "s3cret pw");
  EXPECT_EQ(s->DBMaxOpenConns(), 10);
  EXPECT_EQ(s->DBMaxIdleConns(), 5);
  EXPECT_EQ(s->DBMaxConnLifetime(), 300);
  EXPECT_EQ(s->DBMaxIdleConnLifetime(), 60);
  EXPECT_EQ(s->DBStatementTimeout(), 30);
  EXPECT_EQ(s->CORSAllowOrigins(), "https://a.example,https://b.example");
  EXPECT_EQ(s->CORSAllowMethods(), "GET,POST");
  EXPECT_EQ(s->JWTSecretKey(), "key with # hash");
  EXPECT_EQ(s->JWTLifetime(), 3600);
  EXPECT_EQ(s->BasicAuthUser(), "admin");
  EXPECT_EQ(s->BasicAuthPassword(), "pw");
  EXPECT_EQ(s->SMTPHost(), "mail.example");
  EXPECT_EQ(s->SMTPPort(), "587");
  EXPECT_EQ(s->SMTPUser(), "robot@example");
  EXPECT_EQ(s->SMTPPassword(), "mailpw");
  EXPECT_EQ(s->ErrorsEmail(), "ops@example");
  EXPECT_EQ(s->BackupTimeout(), 900);
}

TEST_F(TempDir, TheOptionalTimeoutsAreZeroWhenAbsentOrEmpty) {
  // The first file lacks both keys, the second names them with empty values.
  for (const char* file : {"APP_PORT=1\n", "DB_STATEMENT_TIMEOUT=\nBACKUP_TIMEOUT=\n"}) {
    auto s = env::Load(Write("t.env", file), LookupIn({}));
    ASSERT_TRUE(s.ok()) << s.error().message;
    EXPECT_EQ(s->DBStatementTimeout(), 0) << file;
    EXPECT_EQ(s->BackupTimeout(), 0) << file;
  }
}

TEST_F(TempDir, TrustedProxies) {
  struct Case {
    std::string file;
    Env vars;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"APP_PORT=1", {{"TRUSTED_PROXIES", "192.0.2.1"}}, {}},
      {"TRUSTED_PROXIES=", {}, {}},
      {"TRUSTED_PROXIES=192.0.2.1", {}, {"192.0.2.1"}},
      {"TRUSTED_PROXIES=\" 192.0.2.1 , 2001:db8::1,,\"", {}, {"192.0.2.1", "2001:db8::1"}},
      {"TRUSTED_PROXIES=::ffff:192.0.2.1", {}, {"192.0.2.1"}},
      {"trusted_proxies=192.0.2.1", {{"TRUSTED_PROXIES", "10.0.0.1"}}, {"10.0.0.1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto s = env::Load(Write("proxies.env", c.file), LookupIn(c.vars));
    ASSERT_TRUE(s.ok()) << s.error().message;
    std::vector<std::string> got;
    for (const auto& a : s->TrustedProxies()) got.push_back(a.to_string());
    EXPECT_EQ(got, c.want);
  }
  // Host names and address ranges are refused. Only commas separate items, so the two addresses
  // with a space between them count as one bad item and are quoted together.
  for (const char* bad : {"TRUSTED_PROXIES=proxy.local", "TRUSTED_PROXIES=192.0.2.0/24",
                          "TRUSTED_PROXIES=192.0.2.1 198.51.100.1"}) {
    auto s = env::Load(Write("proxies.env", bad), LookupIn({}));
    ASSERT_FALSE(s.ok()) << bad;
    // Cuts off the key and "=". Each of these values holds a single item, so the rest is just what
    // the message must quote.
    std::string item = std::string(bad).substr(std::string("TRUSTED_PROXIES=").size());
    EXPECT_EQ(s.error().message,
              "cannot parse 'TRUSTED_PROXIES': '" + item + "' is not an IP address");
  }
}

TEST_F(TempDir, FileAndEnvironment) {
  struct Case {
    std::string name;
    std::string file;
    Env vars;
    // Picks the setting a row is about. The getters turn integers into text so that one string
    // column serves every row.
    std::function<std::string(const env::Service&)> get;
    std::string want;
  };
  auto db_port = [](const env::Service& s) { return s.DBPort(); };
  auto origins = [](const env::Service& s) { return s.CORSAllowOrigins(); };
  auto open_conns = [](const env::Service& s) { return std::to_string(s.DBMaxOpenConns()); };
  auto lifetime = [](const env::Service& s) { return std::to_string(s.JWTLifetime()); };
  // A variable replaces a file value only if the file names the key and the variable is not empty.
  // Keys are folded to upper case before the lookup, so "Db_Port=1" takes DB_PORT's "2" and
  // ignores Db_Port's "3", and "db_port=2" replaces an earlier "DB_PORT=1". Variable text is not
  // trimmed. Integers are converted after the override: 60 in the file with "0x20" in the
  // environment gives 32.
  const Case cases[] = {
      {"file value", "DB_PORT=5432", {}, db_port, "5432"},
      {"environment overrides", "DB_PORT=5432", {{"DB_PORT", "6543"}}, db_port, "6543"},
      {"empty environment does not", "DB_PORT=5432", {{"DB_PORT", ""}}, db_port, "5432"},
      {"key absent from file", "APP_PORT=1", {{"DB_PORT", "6543"}}, db_port, ""},
      {"lower-case key in file", "db_port=5432", {}, db_port, "5432"},
      {"mixed case overridden by upper-case variable",
       "Db_Port=1",
       {{"DB_PORT", "2"}, {"Db_Port", "3"}},
       db_port,
       "2"},
      {"last line wins", "DB_PORT=1\ndb_port=2", {}, db_port, "2"},
      {"environment value is taken as it stands",
       "DB_PORT=1",
       {{"DB_PORT", " 7 "}},
       db_port,
       " 7 "},
      {"origins key with G", "CORS_ALLOW_ORIGING=https://a", {}, origins, "https://a"},
      {"origins key without G sets nothing", "CORS_ALLOW_ORIGINS=https://a", {}, origins, ""},
      {"unknown keys ignored", "SOMETHING=else\nDB_PORT=1", {}, db_port, "1"},
      {"empty integer is 0", "DB_MAX_OPEN_CONNS=", {}, open_conns, "0"},
      {"absent integer is 0", "DB_PORT=1", {{"DB_MAX_OPEN_CONNS", "9"}}, open_conns, "0"},
      {"hexadecimal", "DB_MAX_OPEN_CONNS=0x10", {}, open_conns, "16"},
      {"leading zero is octal", "DB_MAX_OPEN_CONNS=010", {}, open_conns, "8"},
      {"binary", "DB_MAX_OPEN_CONNS=0b101", {}, open_conns, "5"},
      {"underscores", "DB_MAX_OPEN_CONNS=1_000", {}, open_conns, "1000"},
      {"quoted integer", "JWT_LIFETIME=\"60\"", {}, lifetime, "60"},
      {"integer from environment", "JWT_LIFETIME=60", {{"JWT_LIFETIME", "0x20"}}, lifetime, "32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = env::Load(Write("case.env", c.file), LookupIn(c.vars));
    ASSERT_TRUE(s.ok()) << s.error().message;
    EXPECT_EQ(c.get(*s), c.want);
  }
}

TEST_F(TempDir, Failures) {
  struct Case {
    std::string file;
    Env vars;
    std::string error;  // "<path>" stands for the file's path
  };
  // Messages name the key in upper case however the file spells it, and a bad variable is reported
  // just like a bad file value. With two bad integers, the one reported is DB_MAX_OPEN_CONNS
  // although it comes second in the file, so the order of conversion does not follow the order of
  // lines.
  const Case cases[] = {
      {"DB_MAX_OPEN_CONNS=abc",
       {},
       R"(cannot parse 'DB_MAX_OPEN_CONNS' as int: strconv.ParseInt: parsing "abc": invalid syntax)"},
      {"db_max_idle_conns=99999999999999999999",
       {},
       R"(cannot parse 'DB_MAX_IDLE_CONNS' as int: strconv.ParseInt: parsing "99999999999999999999": value out of range)"},
      {"JWT_LIFETIME=60",
       {{"JWT_LIFETIME", "1h"}},
       R"(cannot parse 'JWT_LIFETIME' as int: strconv.ParseInt: parsing "1h": invalid syntax)"},
      {"DB_MAX_CONN_LIFETIME=1.5\nDB_MAX_OPEN_CONNS=x",
       {},
       R"(cannot parse 'DB_MAX_OPEN_CONNS' as int: strconv.ParseInt: parsing "x": invalid syntax)"},
      {"APP_PORT=1\nDB_HOST=\"unterminated", {}, "<path>:2: unterminated quoted value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = Write("bad.env", c.file);
    auto s = env::Load(path, LookupIn(c.vars));
    ASSERT_FALSE(s.ok());
    std::string want = c.error;
    // The scratch path is known only at run time, so it is put in here; 6 is the length of
    // "<path>". Rows without the marker are compared unchanged.
    if (auto at = want.find("<path>"); at != std::string::npos) want.replace(at, 6, path);
    EXPECT_EQ(s.error().message, want);
  }
}

TEST_F(TempDir, UnreadableFilesNameThePath) {
  std::string missing = (dir_ / "nope.env").string();
  auto s = env::Load(missing, LookupIn({}));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, "open " + missing + ": no such file or directory");

  // A directory can be opened but not read as a file, so the message starts with "read" where the
  // missing file's starts with "open".
  auto d = env::Load(dir_.string(), LookupIn({}));
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().message, "read " + dir_.string() + ": is a directory");
}

}  // namespace
