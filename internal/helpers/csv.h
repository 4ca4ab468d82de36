#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cubbyhold::helpers {

// Appends one record of comma-separated values (RFC 4180): a cell holding a comma, a quote, CR
// or LF is quoted with its quotes doubled, and the record ends with CRLF. A cell that a
// spreadsheet would run as a formula (beginning "=", "+", "-", "@", tab or CR) gets a leading
// "'", so it is read as text.
void AppendCsvRecord(std::string& out, const std::vector<std::string>& cells);

}  // namespace cubbyhold::helpers
