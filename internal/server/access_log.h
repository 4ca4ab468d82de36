#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace cubbyhold::server {

// One answered request as the access log records it.
struct AccessEntry {
  std::chrono::system_clock::time_point time;  // when the request began
  std::string_view remote;                     // "address:port" of the client
  std::string_view method;
  std::string_view target;  // as sent, query included
  int status = 0;
  std::size_t bytes = 0;  // of the answer's body
  int64_t duration_us = 0;
};

// The entry as one logfmt line, newline included:
// time=2026-12-21T10:00:00.123Z remote=127.0.0.1:50412 method=GET path="/a?x=1" status=200
// bytes=1234 duration_us=456 (on one line). The path is always quoted; a quote, a backslash,
// and bytes outside printable ASCII are escaped, so a line never breaks and parses back.
std::string FormatAccessLine(const AccessEntry& entry);

class AccessLog {
 public:
  // "stderr", or a file path that is opened for appending (created with mode 0640).
  static base::Result<std::unique_ptr<AccessLog>> Open(const std::string& where);
  ~AccessLog();
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  // One write per line, so that lines of concurrent requests never interleave.
  void Write(const AccessEntry& entry);

 private:
  AccessLog(int fd, bool owned) : fd_(fd), owned_(owned) {}
  int fd_;
  bool owned_;
  std::mutex mutex_;
};

}  // namespace cubbyhold::server
