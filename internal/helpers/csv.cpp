/*
 * Appends records to a growing CSV text, escaping each cell on its own and ending each record with
 * CRLF.
 */
#include "internal/helpers/csv.h"

namespace cubbyhold::helpers {

namespace {

void AppendCell(std::string& out, std::string_view cell) {
  // Spreadsheets can take a cell starting with one of these characters as a formula; a leading
  // apostrophe marks it as text.
  const bool formula =
      !cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos;
  const bool quoted = cell.find_first_of(",\"\r\n") != std::string_view::npos;
  if (quoted) out += '"';
  // Comes after the opening quote so that it is part of the cell: =A1,"x" becomes "'=A1,""x""".
  if (formula) out += '\'';
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  if (quoted) out += '"';
}

}  // namespace

void AppendCsvRecord(std::string& out, const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ',';
    AppendCell(out, cells[i]);
  }
  out += "\r\n";
}

}  // namespace cubbyhold::helpers
