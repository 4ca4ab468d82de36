#pragma once

#include <string_view>

namespace cubbyhold::helpers {

// Writes "YYYY/MM/DD hh:mm:ss text" (UTC) as one line to standard error, in a single write so
// lines of concurrent requests never interleave.
void LogLine(std::string_view text);

}  // namespace cubbyhold::helpers
