#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cubbyhold::helpers {

// Appends one record of comma-separated values (RFC 4180): a cell holding a comma, a quote, CR
// or LF is quoted with its quotes doubled, and the record ends with CRLF. A cell that a
// spreadsheet would run as a formula gets a leading "'", so it is read as text: one that begins
// with a tab or CR, or whose first character after blanks (white space, Unicode spaces,
// zero-width characters, a byte order mark) is "=", "+", "-", "@" or a full-width form of one.
void AppendCsvRecord(std::string& out, const std::vector<std::string>& cells);

}  // namespace cubbyhold::helpers
