#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cubbyhold::base {

// A code point and the number of bytes its UTF-8 form takes.
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;
};

// The code point that starts the text; nullopt when the text is empty or does not start with
// well-formed UTF-8 (overlong forms, surrogates and values above U+10FFFF included).
std::optional<CodePoint> FirstCodePoint(std::string_view text);

// The text without Unicode white space at either end. Bytes that are not well-formed UTF-8
// are never white space.
std::string_view TrimSpace(std::string_view text);

// The text without any of the given bytes at either end.
std::string_view TrimAny(std::string_view text, std::string_view bytes);

// The parts one after another with the separator between them.
std::string Join(const std::vector<std::string>& parts, std::string_view separator);

// True when both texts are equal with ASCII letters compared without regard to case. Reads only
// the bytes of both views: Boost 1.81's beast::iequals reads one byte past the end of each once
// the texts differ in case, which a view at the end of a buffer (the last segment of a request
// target) does not allow.
bool IEquals(std::string_view a, std::string_view b);

// True when the text begins with the prefix, ASCII letters compared without regard to case.
bool IStartsWith(std::string_view text, std::string_view prefix);

// The byte with an ASCII capital letter made small; every other byte as it is.
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The extension of a file name with its dot ("" when there is none), taken from the last path
// element as a base-name function finds it: trailing slashes do not count.
std::string_view FileExtension(std::string_view name);

// The text with its ASCII capital letters made small; other bytes (UTF-8 included) as they are.
std::string AsciiLower(std::string_view text);

// The text as it may stand in HTML, in an element or in a quoted attribute: &, <, >, " and '
// written as references.
std::string HtmlEscape(std::string_view text);

// Appends the text in double quotes with quote, backslash, \n, \r and \t escaped and every other
// byte outside printable ASCII written as \xHH, so the result is one line of plain ASCII.
void AppendQuoted(std::string& out, std::string_view text);

}  // namespace cubbyhold::base
