#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/services/db/db.h"

namespace cubbyhold::testing {

// The signing key of the tokens that tests make for a server started with DefaultConfig.
inline constexpr const char* kTestJwtKey = "e2e-test-jwt-secret-key";
inline constexpr const char* kTestBasicUser = "metrics";
inline constexpr const char* kTestBasicPassword = "metrics-password";

// How to start the server binary in a fresh directory tree of its own:
//   <root>/.env            written from settings (or env_file verbatim)
//   <root>/cmd/app/        the working directory
//   <root>/web/public/files/
struct ServerConfig {
  std::map<std::string, std::string> settings;  // empty, with no env_file: no .env is written
  std::optional<std::string> env_file;          // written as it stands instead of settings when set
  // Added to the process environment. The configuration keys themselves are always removed
  // from the inherited environment first, so only what a test puts here overrides the file.
  std::map<std::string, std::string> environment;
  std::vector<std::string> args = {"-config", "../../.env"};
  // Extra files below the root, by relative path (web/public/index.html, say).
  std::map<std::string, std::string> files;
  // When set, <root>/web/public is a link to this directory, so that several servers share it.
  std::optional<std::filesystem::path> public_dir;
  std::string binary = CUBBYHOLD_BINARY;
  // The process's standard input; empty, it reads from /dev/null.
  std::string input;
  // An existing tree to run in instead of a fresh one (a restart, or a tool beside a running
  // server); its files stay, and it is left in place at the end.
  std::optional<std::filesystem::path> root;
};

// A free TCP port on this machine (bound once, then released).
int FreePort();

// All configuration keys set for a working server on the given database: APP_PORT a free
// port, the test signing key, the metrics user, mail and error mail off.
ServerConfig DefaultConfig(const services::db::Settings& database);

// The server binary running in its own tree. Starting waits until the port in APP_PORT takes
// connections, and throws std::runtime_error with what the process wrote to standard error
// when it exits first or takes longer than the timeout. The destructor kills it by its pid.
class ServerProcess {
 public:
  explicit ServerProcess(ServerConfig config,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess();

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path public_dir() const { return root_ / "web" / "public"; }
  // What the process wrote to standard error so far.
  std::string Stderr() const;
  bool Running();
  // Sends the signal and waits for the process to end: its exit status (-1 when a signal ended
  // it), or nullopt when it still runs after the timeout.
  std::optional<int> SignalAndWait(int signal, std::chrono::milliseconds timeout);

 private:
  std::filesystem::path root_;
  bool owns_root_ = true;
  pid_t pid_ = -1;
  int port_ = 0;
};

struct ExitResult {
  int status = -1;  // the exit status, or -1 when killed by a signal or after the timeout
  bool timed_out = false;
  std::string stderr_text;
  std::string stdout_text;
};

// Runs the binary in a tree of its own and waits for it to end by itself (start-up failures,
// -h). After the timeout it is killed and timed_out is set.
ExitResult RunToExit(ServerConfig config,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

// cubbyhold-admin with these words after "-config ../../.env", the .env of DefaultConfig for the
// database, run to its exit.
ExitResult RunAdmin(const services::db::Settings& database, std::vector<std::string> args,
                    std::chrono::milliseconds timeout = std::chrono::seconds(120));

}  // namespace cubbyhold::testing
