// cubbyhold-admin: maintenance commands that work beside the service, through its configuration.
//
//   cubbyhold-admin [-config PATH] migrate          apply the schema migrations not yet applied
//   cubbyhold-admin [-config PATH] user add NAME    add a user; the password is read from stdin
//   cubbyhold-admin [-config PATH] user count       print the number of users
//   cubbyhold-admin [-config PATH] [-public DIR] backup [--output FILE]
//                                                   write an archive of the data and photographs
//   cubbyhold-admin [-config PATH] [-public DIR] restore FILE
//                                                   load an archive into an empty database
//   cubbyhold-admin [-config PATH] check [--repair] [-public DIR] [-min-age SECONDS]
//                                                   what the rows and the photographs disagree on
//   cubbyhold-admin [-config PATH] [-public DIR] small-pictures
//                                                   make the photographs' missing small pictures
//
// The public directory (where photographs live) is found as the server finds it,
// "../../web/public" from the working directory, unless -public names it.

#include <malloc.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cmd/cubbyhold-admin/check.h"
#include "cmd/cubbyhold-admin/commands.h"
#include "internal/base/text.h"
#include "internal/helpers/run_to_end.h"
#include "internal/repositories/file.h"
#include "internal/repositories/user.h"
#include "internal/services/auth/auth.h"
#include "internal/services/db/db.h"
#include "internal/services/db/migrations.h"
#include "internal/services/env/env.h"

namespace asio = boost::asio;
namespace db = cubbyhold::services::db;
using cubbyhold::admin::Fail;
using cubbyhold::admin::Tool;

[[noreturn]] void cubbyhold::admin::Fail(const std::string& text) {
  std::cerr << "cubbyhold-admin: " << text << "\n";
  std::exit(1);
}

namespace {

// Takes "-public DIR" (or -public=DIR, with one or two dashes) out of the arguments, which the
// configuration parser would refuse.
std::string TakePublicRoot(std::vector<char*>& args) {
  std::string root = cubbyhold::repositories::kPublicRoot;
  for (std::size_t i = 1; i < args.size();) {
    std::string a = args[i];
    if ((a == "-public" || a == "--public") && i + 1 < args.size()) {
      root = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    } else if (a.starts_with("-public=") || a.starts_with("--public=")) {
      root = a.substr(a.find('=') + 1);
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return root;
}

// The words after the options, which the configuration parser leaves alone.
std::vector<std::string> Commands(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-config" || a == "--config") {
      ++i;
    } else if (!a.starts_with("-config=") && !a.starts_with("--config=")) {
      out.push_back(a);
    }
  }
  return out;
}

// Reads one line from standard input without echoing it on a terminal.
std::string ReadPassword() {
  termios old{};
  const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
  if (tty) {
    std::cerr << "Password: " << std::flush;
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::cerr << "\n";
  }
  return line;
}

// The migrations installed beside the program (<prefix>/share/cubbyhold/migrations for
// <prefix>/bin/cubbyhold-admin), else those of the source tree it was built from.
std::string MigrationsDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto installed = exe.parent_path().parent_path() / "share" / "cubbyhold" / "migrations";
    if (std::filesystem::is_directory(installed, ec)) return installed.string();
  }
  return CUBBYHOLD_MIGRATIONS_DIR;
}

// The commands that main runs itself; the longer ones live in files of their own.
int Migrate(Tool& tool, const std::vector<std::string>& args) {
  if (args.size() != 1) Fail("usage: cubbyhold-admin [-config PATH] migrate");
  auto applied =
      cubbyhold::helpers::RunToEnd(tool.io, db::ApplyMigrations(tool.pool, MigrationsDir()));
  if (!applied) Fail(applied.error().message);
  return 0;
}

int CheckCommand(Tool& tool, const std::vector<std::string>& args) {
  return cubbyhold::helpers::RunToEnd(tool.io,
                                      cubbyhold::admin::Check(tool.pool, args, tool.public_root));
}

int UserCount(Tool& tool, const std::vector<std::string>& args) {
  if (args.size() != 2) Fail("usage: cubbyhold-admin [-config PATH] user count");
  cubbyhold::repositories::UserRepository users(tool.pool);
  auto count = cubbyhold::helpers::RunToEnd(tool.io, users.Count());
  if (!count) Fail(count.error().message);
  std::cout << *count << "\n";
  return 0;
}

int UserAdd(Tool& tool, const std::vector<std::string>& args) {
  if (args.size() != 3) Fail("usage: cubbyhold-admin [-config PATH] user add NAME");
  // Trimmed as user creation through the API trims.
  std::string name(cubbyhold::base::TrimSpace(args[2]));
  const std::string typed = ReadPassword();
  std::string password(cubbyhold::base::TrimSpace(typed));
  if (name.empty() || password.empty()) Fail("the user name and the password must not be empty");
  auto hash = cubbyhold::services::auth::HashPasswordSync(password);
  if (!hash) Fail(hash.error().message);
  cubbyhold::repositories::UserRepository users(tool.pool);
  auto added = cubbyhold::helpers::RunToEnd(tool.io, users.Add(name, std::move(*hash)));
  if (!added) Fail(added.error().message);
  std::cerr << "cubbyhold-admin: added user '" << name << "'\n";
  return 0;
}

// Each command by the words that name it; the first whose words begin the command line runs.
struct Command {
  std::vector<std::string_view> name;
  int (*run)(Tool& tool, const std::vector<std::string>& args);
};

const Command kCommands[] = {
    {{"migrate"}, Migrate},
    {{"user", "add"}, UserAdd},
    {{"user", "count"}, UserCount},
    {{"backup"}, cubbyhold::admin::Backup},
    {{"restore"}, cubbyhold::admin::Restore},
    {{"check"}, CheckCommand},
    {{"small-pictures"}, cubbyhold::admin::SmallPictures},
};

const Command* Find(const std::vector<std::string>& words) {
  for (const Command& c : kCommands) {
    if (words.size() >= c.name.size() && std::equal(c.name.begin(), c.name.end(), words.begin())) {
      return &c;
    }
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe or socket (the output piped into a reader that ended, a dropped database
  // connection) fails the write with EPIPE, which is reported, instead of killing the tool.
  std::signal(SIGPIPE, SIG_IGN);
  setenv("TZ", "UTC", 1);
  tzset();
  // small-pictures decodes photograph after photograph as the service's uploads do, and takes
  // the same fixed mmap threshold (see cmd/app/main.cpp) so its resident memory does not climb.
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  std::vector<char*> args(argv, argv + argc);
  const std::string public_root = TakePublicRoot(args);
  const int count = static_cast<int>(args.size());
  const std::vector<std::string> words = Commands(count, args.data());
  const Command* command = Find(words);
  if (!command) {
    Fail(
        "usage: cubbyhold-admin [-config PATH] [-public DIR] migrate | user add NAME | user count "
        "| backup [--output FILE] | restore FILE | small-pictures | check [--repair] [-min-age S]");
  }
  auto env = cubbyhold::services::env::Init(count, args.data());
  if (!env) Fail(env.error().message);

  asio::io_context io;
  db::Settings settings = db::SettingsFrom(*env);
  settings.max_open_conns = 2;
  auto pool = cubbyhold::helpers::RunToEnd(io, db::Init(io.get_executor(), settings));
  if (!pool) Fail(pool.error().message);
  Tool tool{io, std::move(*pool), public_root};
  return command->run(tool, words);
}
