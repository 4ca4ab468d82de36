/*
 * Builds the whole log line in memory, stamp and line break included, before handing it to write.
 */
#include "internal/helpers/logger.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

namespace cubbyhold::helpers {

void LogLine(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[32];
  size_t n = std::strftime(stamp, sizeof(stamp), "%Y/%m/%d %H:%M:%S ", &tm);
  std::string line(stamp, n);
  line.append(text);
  line.push_back('\n');
  size_t done = 0;
  while (done < line.size()) {
    ssize_t w = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (w < 0 && errno == EINTR) continue;
    // Any failure but an interrupted call drops the rest of the line without telling the caller.
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

}  // namespace cubbyhold::helpers
