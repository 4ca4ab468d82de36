#include "internal/base/parse_int.h"

#include <string>

#include "internal/base/text.h"

namespace cubbyhold::base {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Underscores may only separate digits; a base prefix counts as a digit here, so "0x_1" is
// fine while "_1", "1_" and "1__2" are not.
bool UnderscoresOk(std::string_view s) {
  char saw = '^';  // '^' start, '0' digit or prefix, '_' underscore, '!' anything else
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  size_t i = 0;
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (base::AsciiLower(s[1]) == 'b' || base::AsciiLower(s[1]) == 'o' ||
       base::AsciiLower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = base::AsciiLower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (IsDigit(c) || (hex && base::AsciiLower(c) >= 'a' && base::AsciiLower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Quotes the text inside an error: printable ASCII as is, quote and backslash escaped, other
// control bytes as escapes; bytes from 0x80 on are kept, so UTF-8 input reads as sent.
std::string Quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

base::Error Failure(std::string_view text, const char* reason) {
  return base::MakeError("strconv.ParseInt: parsing " + Quote(text) + ": " + reason);
}

}  // namespace

base::Result<int64_t> ParseInt(std::string_view text) {
  constexpr const char* kSyntax = "invalid syntax";
  constexpr const char* kRange = "value out of range";
  if (text.empty()) return Failure(text, kSyntax);

  std::string_view s = text;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return Failure(text, kSyntax);
  const std::string_view unsigned_part = s;

  unsigned base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && base::AsciiLower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && base::AsciiLower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && base::AsciiLower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }

  // Digits accumulate as unsigned; the sign's limit is checked once at the end. Overflow is
  // reported as soon as it happens, before later characters are looked at.
  constexpr uint64_t kMax = UINT64_MAX;
  const uint64_t cutoff = kMax / base + 1;
  bool underscores = false;
  uint64_t n = 0;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (IsDigit(c)) {
      d = static_cast<unsigned>(c - '0');
    } else if (base::AsciiLower(c) >= 'a' && base::AsciiLower(c) <= 'z') {
      d = static_cast<unsigned>(base::AsciiLower(c) - 'a' + 10);
    } else {
      return Failure(text, kSyntax);
    }
    if (d >= base) return Failure(text, kSyntax);
    if (n >= cutoff) return Failure(text, kRange);
    n *= base;
    uint64_t next = n + d;
    if (next < n) return Failure(text, kRange);
    n = next;
  }
  if (underscores && !UnderscoresOk(unsigned_part)) return Failure(text, kSyntax);

  constexpr uint64_t kLimit = uint64_t{1} << 63;
  if (!negative && n >= kLimit) return Failure(text, kRange);
  if (negative && n > kLimit) return Failure(text, kRange);
  if (negative) return static_cast<int64_t>(0 - n);
  return static_cast<int64_t>(n);
}

base::Result<int64_t> ParseDecimalInt(std::string_view text) {
  constexpr const char* kSyntax = "invalid syntax";
  constexpr const char* kRange = "value out of range";
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return Failure(text, kSyntax);
  // Digits accumulate as unsigned; overflow is reported as soon as it happens, before later
  // characters are looked at, and the sign's limit is checked once at the end.
  uint64_t n = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return Failure(text, kSyntax);
    const auto d = static_cast<uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return Failure(text, kRange);
    n = n * 10 + d;
  }
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  if (negative ? n > kLimit : n >= kLimit) return Failure(text, kRange);
  return negative ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
}

}  // namespace cubbyhold::base
