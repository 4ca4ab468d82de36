/*
 * Runs the server or the admin binary as a child process in a directory tree laid out for it. A
 * ServerConfig goes through MakeRoot, which writes the tree and its .env, then Spawn, which starts
 * the binary in cmd/app with a filtered environment and its logs under the root. ServerProcess
 * keeps the child running and counts it as ready once its port accepts a connection, while
 * RunToExit waits for the end and collects the output. Once Reap has reported an end, the pid must
 * not be used again.
 */
#include "tests/support/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/support/files.h"

extern char** environ;

namespace cubbyhold::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Every key the configuration reads; none of them may leak in from the test's environment.
constexpr const char* kConfigKeys[] = {
    "APP_PORT",
    "DB_HOST",
    "DB_PORT",
    "DB_NAME",
    "DB_USER",
    "DB_PASSWORD",
    "DB_MAX_OPEN_CONNS",
    "DB_MAX_IDLE_CONNS",
    "DB_MAX_CONN_LIFETIME",
    "DB_MAX_IDLE_CONN_LIFETIME",
    "DB_STATEMENT_TIMEOUT",
    "CORS_ALLOW_ORIGING",
    "CORS_ALLOW_METHODS",
    "JWT_SECRET_KEY",
    "JWT_LIFETIME",
    "BASIC_AUTH_USER",
    "BASIC_AUTH_PASSWORD",
    "SMTP_HOST",
    "SMTP_PORT",
    "SMTP_USER",
    "SMTP_PASSWORD",
    "ERRORS_EMAIL",
    "ACCESS_LOG",
    "HTTP_WRITE_TIMEOUT",
};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A dotenv line; values that the plain form would not carry intact are single-quoted.
std::string EnvLine(const std::string& key, const std::string& value) {
  bool plain = value.find_first_of(" \t#'\"\\=") == std::string::npos;
  // With key K, the value a b becomes K='a b'. A value containing a single quote is written bare,
  // since that quote would end the quoted form early.
  if (plain || value.find('\'') != std::string::npos) return key + "=" + value + "\n";
  return key + "='" + value + "'\n";
}

fs::path MakeRoot(const ServerConfig& config) {
  fs::path root;
  if (config.root) {
    root = *config.root;
  } else {
    std::string pattern = (fs::temp_directory_path() / "cubbyhold-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    }
    root = pattern;
  }
  fs::create_directories(root / "cmd" / "app");
  if (config.public_dir) {
    fs::create_directories(root / "web");
    // The link must come before the files directory is made below; otherwise web/public would
    // already be a real directory and linking would throw. That files directory then lands inside
    // the linked public_dir.
    fs::create_directory_symlink(*config.public_dir, root / "web" / "public");
  }
  fs::create_directories(root / "web" / "public" / "files");
  // Without settings there is no .env at all, as on a machine nobody configured.
  if (config.env_file || !config.settings.empty()) {
    std::ofstream env(root / ".env", std::ios::binary);
    // A given env_file is written verbatim and replaces the settings entirely, though
    // ServerProcess still takes the port from settings, so the two must agree on APP_PORT.
    if (config.env_file) {
      env << *config.env_file;
    } else {
      for (const auto& [key, value] : config.settings) env << EnvLine(key, value);
    }
  }
  if (!config.input.empty()) std::ofstream(root / "stdin.txt", std::ios::binary) << config.input;
  for (const auto& [path, content] : config.files) {
    fs::path file = root / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }
  return root;
}

std::vector<std::string> ChildEnvironment(const ServerConfig& config) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // Compared in upper case, so app_port in the test's environment is dropped just like APP_PORT.
    std::string name = Upper(entry.substr(0, entry.find('=')));
    bool config_key =
        std::find_if(std::begin(kConfigKeys), std::end(kConfigKeys),
                     [&](const char* k) { return name == k; }) != std::end(kConfigKeys);
    // A name set in config.environment is dropped here and added below, so the child does not get
    // the inherited value as well. A configuration key reaches the child's environment only that
    // way.
    if (!config_key && !config.environment.contains(entry.substr(0, entry.find('=')))) {
      out.push_back(entry);
    }
  }
  for (const auto& [name, value] : config.environment) out.push_back(name + "=" + value);
  return out;
}

pid_t Spawn(const ServerConfig& config, const fs::path& root) {
  std::vector<std::string> argv_text = {config.binary};
  argv_text.insert(argv_text.end(), config.args.begin(), config.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = ChildEnvironment(config);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string cwd = (root / "cmd" / "app").string();
  std::string out = (root / "stdout.log").string();
  std::string err = (root / "stderr.log").string();
  // Takes effect in the child, ahead of the opens, so the test keeps its own working directory. A
  // relative root or binary path would resolve from cmd/app.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::string in = config.input.empty() ? "/dev/null" : (root / "stdin.txt").string();
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, config.binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    throw std::runtime_error("starting " + config.binary + ": " + std::strerror(rc));
  }
  return pid;
}

bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The exit status when the process has ended (-1 for a signal), nullopt while it runs.
std::optional<int> Reap(pid_t pid, bool wait) {
  int status = 0;
  pid_t r = ::waitpid(pid, &status, wait ? 0 : WNOHANG);
  // With WNOHANG waitpid returns 0 while the child runs. An error, such as a pid already reaped,
  // also gives nullopt and so reads as still running, which is why ServerProcess sets pid_ to -1
  // after an end.
  if (r != pid) return std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Kill(pid_t pid) {
  ::kill(pid, SIGKILL);
  // SIGKILL cannot be caught, so this blocking wait ends and leaves no zombie.
  Reap(pid, true);
}

}  // namespace

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the kernel choose, and getsockname then tells which port it was. The socket is
  // closed before returning so that the server can bind the port itself.
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port: " + std::string(std::strerror(errno)));
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Each call asks for a free port anew. DB_STATEMENT_TIMEOUT, ACCESS_LOG and HTTP_WRITE_TIMEOUT are
// left out and get no line in .env, whereas the empty values here do get one, such as SMTP_HOST=
// with nothing after it.
ServerConfig DefaultConfig(const services::db::Settings& database) {
  ServerConfig config;
  config.settings = {
      {"APP_PORT", std::to_string(FreePort())},
      {"DB_HOST", database.host},
      {"DB_PORT", database.port},
      {"DB_NAME", database.name},
      {"DB_USER", database.user},
      {"DB_PASSWORD", database.password},
      {"DB_MAX_OPEN_CONNS", "16"},
      {"DB_MAX_IDLE_CONNS", "16"},
      {"DB_MAX_CONN_LIFETIME", "0"},
      {"DB_MAX_IDLE_CONN_LIFETIME", "0"},
      {"CORS_ALLOW_ORIGING", ""},
      {"CORS_ALLOW_METHODS", ""},
      {"JWT_SECRET_KEY", kTestJwtKey},
      {"JWT_LIFETIME", "3600"},
      {"BASIC_AUTH_USER", kTestBasicUser},
      {"BASIC_AUTH_PASSWORD", kTestBasicPassword},
      {"SMTP_HOST", ""},
      {"SMTP_PORT", ""},
      {"SMTP_USER", ""},
      {"SMTP_PASSWORD", ""},
      {"ERRORS_EMAIL", ""},
  };
  return config;
}

ServerProcess::ServerProcess(ServerConfig config, std::chrono::milliseconds timeout) {
  auto port = config.settings.find("APP_PORT");
  if (port == config.settings.end()) throw std::runtime_error("ServerProcess needs APP_PORT");
  port_ = std::stoi(port->second);
  root_ = MakeRoot(config);
  owns_root_ = !config.root;
  pid_ = Spawn(config, root_);

  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (Accepts(port_)) return;
    // An early exit is reported at once with its status and stderr instead of using up the
    // timeout.
    if (auto status = Reap(pid_, false)) {
      pid_ = -1;
      throw std::runtime_error("the server exited with status " + std::to_string(*status) +
                               " before listening; stderr:\n" + Stderr());
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // The destructor does not run for an object whose constructor throws, so the child has to be
      // killed here.
      Kill(pid_);
      pid_ = -1;
      throw std::runtime_error("the server did not listen on port " + std::to_string(port_) +
                               " in time; stderr:\n" + Stderr());
    }
    std::this_thread::sleep_for(20ms);
  }
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) Kill(pid_);
  std::error_code ec;
  // The error_code form reports a failure without throwing, which suits a destructor. remove_all
  // does not follow symlinks, so for a linked public_dir only the link goes.
  if (owns_root_) fs::remove_all(root_, ec);
}

std::string ServerProcess::Stderr() const { return ReadFile(root_ / "stderr.log"); }

// A child that calls exit(0) gives 0 and one that dies from the signal gives -1. On timeout the
// result is nullopt and pid_ is kept, so the destructor can still kill the child; nullopt also
// comes back when its end was seen before.
std::optional<int> ServerProcess::SignalAndWait(int signal, std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  ::kill(pid_, signal);
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto status = Reap(pid_, false)) {
      pid_ = -1;
      return status;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool ServerProcess::Running() {
  if (pid_ <= 0) return false;
  if (Reap(pid_, false)) pid_ = -1;
  return pid_ > 0;
}

ExitResult RunToExit(ServerConfig config, std::chrono::milliseconds timeout) {
  fs::path root = MakeRoot(config);
  pid_t pid = Spawn(config, root);
  ExitResult result;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto status = Reap(pid, false)) {
      result.status = *status;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      Kill(pid);
      // The status is not set on this path, so callers must look at timed_out first.
      result.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  result.stderr_text = ReadFile(root / "stderr.log");
  result.stdout_text = ReadFile(root / "stdout.log");
  std::error_code ec;
  if (!config.root) fs::remove_all(root, ec);
  return result;
}

ExitResult RunAdmin(const services::db::Settings& database, std::vector<std::string> args,
                    std::chrono::milliseconds timeout) {
  ServerConfig config = DefaultConfig(database);
  config.binary = CUBBYHOLD_ADMIN_BINARY;
  // The child works in cmd/app, so ../../.env is the .env at the root; the caller's args follow
  // this pair.
  config.args = {"-config", "../../.env"};
  config.args.insert(config.args.end(), args.begin(), args.end());
  return RunToExit(std::move(config), timeout);
}

}  // namespace cubbyhold::testing
