#pragma once

#include <sys/types.h>

#include <boost/json/object.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace cubbyhold::testing {

// Starts argv[0] from PATH with its standard output going to stdout_fd; with -1 both standard
// output and standard error go to /dev/null. Returns the pid, or -1 when it could not start.
pid_t SpawnFromPath(const std::vector<std::string>& argv, int stdout_fd);

// One run of the SMTP test peer (tests/smtp/server.js, see its options), ended by its pid.
class SmtpPeer {
 public:
  SmtpPeer() = default;
  SmtpPeer(const SmtpPeer&) = delete;
  SmtpPeer& operator=(const SmtpPeer&) = delete;
  ~SmtpPeer();

  // Starts the peer with the given options; returns why it could not, or "".
  std::string Start(const boost::json::object& options);

  const std::string& Port() const { return port_; }

  // Ends the peer and returns everything it reported after its port.
  std::vector<boost::json::object> Stop();

 private:
  void End();
  std::optional<std::string> ReadLine(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
  std::string port_;
};

// The reports of one kind ("message", "auth", ...) among a peer's reports.
std::vector<boost::json::object> Events(const std::vector<boost::json::object>& events,
                                        const char* event);
// The text under key of every report of one kind.
std::vector<std::string> Texts(const std::vector<boost::json::object>& events, const char* event,
                               const char* key);

}  // namespace cubbyhold::testing
