/*
 * Formats one answered request as a logfmt line and appends it to standard error or to a file.
 * Open picks the descriptor and records whether the log owns it, which decides if the destructor
 * closes it. Write builds the whole line before it takes the lock, so threads wait for each other
 * only during the system calls.
 */
#include "internal/server/access_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "internal/base/text.h"

namespace cubbyhold::server {

namespace {

// A value that a logfmt reader takes as one bare word, or quoted otherwise.
void AppendValue(std::string& out, std::string_view text) {
  // An empty value counts as not bare and goes to the quoting branch, so the key is never followed
  // by nothing.
  bool bare = !text.empty();
  for (unsigned char c : text) {
    if (c <= ' ' || c >= 0x7f || c == '"' || c == '=' || c == '\\') bare = false;
  }
  if (bare) {
    out += text;
  } else {
    base::AppendQuoted(out, text);
  }
}

}  // namespace

std::string FormatAccessLine(const AccessEntry& e) {
  using namespace std::chrono;
  const auto millis = duration_cast<milliseconds>(e.time.time_since_epoch()).count();
  // Whole seconds feed the calendar fields and the remainder the fraction: 1500 ms gives second 1
  // and ".500".
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis % 1000));

  std::string line;
  line.reserve(96 + e.target.size());
  line += "time=";
  line += stamp;
  line += " remote=";
  AppendValue(line, e.remote);
  line += " method=";
  AppendValue(line, e.method);
  line += " path=";
  base::AppendQuoted(line, e.target);
  line += " status=";
  line += std::to_string(e.status);
  line += " bytes=";
  line += std::to_string(e.bytes);
  line += " duration_us=";
  line += std::to_string(e.duration_us);
  line += '\n';
  return line;
}

base::Result<std::unique_ptr<AccessLog>> AccessLog::Open(const std::string& where) {
  // Standard error belongs to the process, so it is marked as not owned and stays open when the
  // log is destroyed.
  if (where == "stderr") return std::unique_ptr<AccessLog>(new AccessLog(STDERR_FILENO, false));
  const int fd = ::open(where.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (fd < 0) {
    return base::MakeError("open access log " + where + ": " + std::strerror(errno));
  }
  return std::unique_ptr<AccessLog>(new AccessLog(fd, true));
}

AccessLog::~AccessLog() {
  if (owned_) ::close(fd_);
}

void AccessLog::Write(const AccessEntry& entry) {
  const std::string line = FormatAccessLine(entry);
  std::lock_guard lock(mutex_);
  std::size_t done = 0;
  // write may take only part of the line: if 120 of 200 bytes go out, the next call starts at byte
  // 120 with 80 left. The lock spans the whole loop, so no other thread's line lands between the
  // parts.
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a full disk loses log lines, never requests
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace cubbyhold::server
