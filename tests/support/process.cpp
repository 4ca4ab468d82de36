/*
 * Starts helper programs with posix_spawnp and follows them by pid. Start sends their output to a
 * log file, which ChildProcess::Log and RunCommand read back; ChildProcess keeps the pid until the
 * child is reaped, while RunCommand waits without a time limit.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "tests/support/files.h"

extern char** environ;

namespace cubbyhold::testing {

namespace fs = std::filesystem;

namespace {

pid_t Start(const std::vector<std::string>& args, const std::string& log) {
  std::vector<std::string> text = args;
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // stderr shares the open file, and so its offset, with stdout; opening the log twice would let
  // the two overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("starting " + args[0] + ": " + std::strerror(rc));
  return pid;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, fs::path log) : log_(std::move(log)) {
  pid_ = Start(argv, log_.string());
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

bool ChildProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // A successful waitpid reaps the child and frees its pid for reuse, so it is forgotten here and
  // the destructor signals no other process.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
  return pid_ > 0;
}

std::string ChildProcess::Log() const { return ReadFile(log_); }

std::string FindProgram(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Adds directories that an ordinary user's PATH may lack; being last, they lose to a match on
  // PATH.
  path += ":/usr/sbin:/sbin";
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

int RunCommand(const std::vector<std::string>& argv, std::string* output) {
  char pattern[] = "/tmp/cubbyhold-command-XXXXXX";
  int fd = ::mkstemp(pattern);
  if (fd < 0) throw std::runtime_error("mkstemp: " + std::string(std::strerror(errno)));
  ::close(fd);
  // mkstemp created the file only to claim the name; Start opens it again and truncates it.
  pid_t pid = Start(argv, pattern);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (output) *output = ReadFile(pattern);
  ::unlink(pattern);
  // A command killed by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace cubbyhold::testing
