#include "internal/helpers/csv.h"

#include <span>

namespace cubbyhold::helpers {

namespace {

// What a spreadsheet passes over before it looks for a formula: white space, the no-break and
// other Unicode spaces, the zero-width characters and the byte order mark, in UTF-8.
constexpr std::string_view kBlanks[] = {
    " ",
    "\t",
    "\r",
    "\n",
    "\xC2\xA0",      // no-break space
    "\xE2\x80\x80",  // en quad ... hair space: U+2000 to U+200A
    "\xE2\x80\x81",
    "\xE2\x80\x82",
    "\xE2\x80\x83",
    "\xE2\x80\x84",
    "\xE2\x80\x85",
    "\xE2\x80\x86",
    "\xE2\x80\x87",
    "\xE2\x80\x88",
    "\xE2\x80\x89",
    "\xE2\x80\x8A",
    "\xE2\x80\x8B",  // zero-width space
    "\xE2\x80\x8C",  // zero-width non-joiner
    "\xE2\x80\x8D",  // zero-width joiner
    "\xE2\x80\xAF",  // narrow no-break space
    "\xE2\x81\x9F",  // medium mathematical space
    "\xE2\x81\xA0",  // word joiner
    "\xE3\x80\x80",  // ideographic space
    "\xEF\xBB\xBF",  // byte order mark
};
// The characters that start a formula, and their full-width forms.
constexpr std::string_view kFormulaStarts[] = {
    "=", "+", "-", "@", "\xEF\xBC\x9D", "\xEF\xBC\x8B", "\xEF\xBC\x8D", "\xEF\xBC\xA0",
};

// The length of the prefix of text that is one of prefixes, or 0.
std::size_t PrefixOf(std::string_view text, std::span<const std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (text.starts_with(prefix)) return prefix.size();
  }
  return 0;
}

// A cell that starts with a tab or CR, or whose first character after blanks starts a formula.
bool RunsAsFormula(std::string_view cell) {
  if (cell.starts_with('\t') || cell.starts_with('\r')) return true;
  while (std::size_t blank = PrefixOf(cell, kBlanks)) cell.remove_prefix(blank);
  return PrefixOf(cell, kFormulaStarts) > 0;
}

void AppendCell(std::string& out, std::string_view cell) {
  const bool formula = RunsAsFormula(cell);
  const bool quoted = cell.find_first_of(",\"\r\n") != std::string_view::npos;
  if (quoted) out += '"';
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
