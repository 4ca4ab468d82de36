#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace cubbyhold::testing {

// Another program that a test runs beside the server (a Prometheus, an nginx): started with
// its output in a log file, killed by its pid when the object goes.
class ChildProcess {
 public:
  ChildProcess(std::vector<std::string> argv, std::filesystem::path log);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  bool Running();
  std::string Log() const;

 private:
  pid_t pid_ = -1;
  std::filesystem::path log_;
};

// The full path of a program found on PATH (or in /usr/sbin), or "" when there is none.
std::string FindProgram(const std::string& name);

// Runs a command to its end; its exit status, with its output in *output when given.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr);

}  // namespace cubbyhold::testing
