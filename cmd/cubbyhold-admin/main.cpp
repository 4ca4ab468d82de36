// cubbyhold-admin: maintenance commands that work beside the service, through its configuration.
//
//   cubbyhold-admin [-config PATH] migrate          apply the schema migrations not yet applied
//   cubbyhold-admin [-config PATH] user add NAME    add a user; the password is read from stdin
//   cubbyhold-admin [-config PATH] user count       print the number of users
//   cubbyhold-admin [-config PATH] [-public DIR] small-pictures
//                                                   make the photographs' missing small pictures

#include <termios.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cmd/cubbyhold-admin/small_pictures.h"
#include "internal/helpers/text.h"
#include "internal/services/auth/auth.h"
#include "internal/services/db/db.h"
#include "internal/services/db/migrations.h"
#include "internal/services/env/env.h"

namespace asio = boost::asio;
namespace db = cubbyhold::services::db;

namespace {

[[noreturn]] void Fail(const std::string& text) {
  std::cerr << "cubbyhold-admin: " << text << "\n";
  std::exit(1);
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

// Runs one task to its end on this thread.
template <class T>
T Run(asio::io_context& io, asio::awaitable<T> task) {
  std::optional<T> out;
  auto run = [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(task)); };
  asio::co_spawn(io, run, asio::detached);
  while (!out) io.run_one();
  io.restart();
  return std::move(*out);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("TZ", "UTC", 1);
  tzset();
  if (auto status = cubbyhold::admin::SmallPicturesCommand(argc, argv)) return *status;
  std::vector<std::string> cmd = Commands(argc, argv);
  auto env = cubbyhold::services::env::Init(argc, argv);
  if (!env) Fail(env.error().message);

  asio::io_context io;
  db::Settings settings = db::SettingsFrom(*env);
  settings.max_open_conns = 2;
  auto pool = Run(io, db::Init(io.get_executor(), settings));
  if (!pool) Fail(pool.error().message);

  if (cmd.size() == 1 && cmd[0] == "migrate") {
    auto applied = Run(io, db::ApplyMigrations(*pool, MigrationsDir()));
    if (!applied) Fail(applied.error().message);
    return 0;
  }
  if (cmd.size() == 2 && cmd[0] == "user" && cmd[1] == "count") {
    auto rows = Run(io, (*pool)->Query("SELECT count(*) FROM \"user\""));
    if (!rows) Fail(rows.error().message);
    std::cout << rows->Text(0, 0) << "\n";
    return 0;
  }
  if (cmd.size() == 3 && cmd[0] == "user" && cmd[1] == "add") {
    // Trimmed as user creation through the API trims.
    std::string name(cubbyhold::helpers::TrimSpace(cmd[2]));
    const std::string typed = ReadPassword();
    std::string password(cubbyhold::helpers::TrimSpace(typed));
    if (name.empty() || password.empty()) Fail("the user name and the password must not be empty");
    auto hash = cubbyhold::services::auth::HashPasswordSync(password);
    if (!hash) Fail(hash.error().message);
    db::Params params{db::P(name), db::P(*hash)};
    auto added = Run(io, (*pool)->Query("INSERT INTO \"user\" (username,password) VALUES ($1,$2)",
                                        std::move(params)));
    if (!added) Fail(added.error().message);
    std::cerr << "cubbyhold-admin: added user '" << name << "'\n";
    return 0;
  }
  Fail(
      "usage: cubbyhold-admin [-config PATH] migrate | user add NAME | user count | "
      "[-public DIR] small-pictures");
}
