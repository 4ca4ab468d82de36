/*
 * Runs a Node script as a child process and reads its standard output as one JSON object per line.
 * Start makes a pipe, spawns the child on the write end and takes the first line as the port
 * report; Stop ends the child and then drains the lines still in the pipe. The read end stays open
 * until destruction, so reports can be collected after the child is gone.
 */
#include "tests/support/smtp_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>

extern char** environ;

namespace cubbyhold::testing {

namespace json = boost::json;
using namespace std::chrono_literals;

namespace {

constexpr const char* kInstallHint =
    "the SMTP test peer needs node and its modules: npm ci --prefix tests/smtp";

}  // namespace

pid_t SpawnFromPath(const std::vector<std::string>& argv, int stdout_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Duplicates descriptor 1, so it has to come after the open that points it at /dev/null.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

SmtpPeer::~SmtpPeer() {
  End();
  if (out_ >= 0) close(out_);
}

std::string SmtpPeer::Start(const json::object& options) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on descriptor 1
  // does not carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
  pid_ = SpawnFromPath({"node", std::string(CUBBYHOLD_SOURCE_DIR) + "/tests/smtp/server.js",
                        json::serialize(options)},
                       fds[1]);
  // While the parent held this write end, the pipe would never reach end of file, and Stop would
  // wait out its read limit after the last report.
  close(fds[1]);
  out_ = fds[0];
  if (pid_ < 0) return std::string("cannot start node: ") + kInstallHint;
  auto line = ReadLine(15s);
  if (!line) return std::string("the peer reported no port; ") + kInstallHint;
  auto first = json::parse(*line).as_object();
  if (!first.contains("port")) return "unexpected first report: " + *line;
  port_ = std::to_string(first.at("port").as_int64());
  return "";
}

std::vector<json::object> SmtpPeer::Stop() {
  End();
  std::vector<json::object> events;
  while (auto line = ReadLine(5s)) events.push_back(json::parse(*line).as_object());
  return events;
}

void SmtpPeer::End() {
  // Makes a second call, or one after a failed start, do nothing; kill with -1 would signal every
  // process it may reach.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::optional<std::string> SmtpPeer::ReadLine(std::chrono::milliseconds limit) {
  for (;;) {
    auto end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
    char buffer[4096];
    ssize_t n = read(out_, buffer, sizeof buffer);
    // End of file or a read error; text after the last newline stays in pending_ and is not
    // returned.
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::vector<json::object> Events(const std::vector<json::object>& events, const char* event) {
  std::vector<json::object> found;
  for (const auto& e : events) {
    if (e.at("event").as_string() == event) found.push_back(e);
  }
  return found;
}

std::vector<std::string> Texts(const std::vector<json::object>& events, const char* event,
                               const char* key) {
  std::vector<std::string> texts;
  for (const auto& e : events) {
    if (e.at("event").as_string() == event) texts.emplace_back(e.at(key).as_string());
  }
  return texts;
}

}  // namespace cubbyhold::testing
