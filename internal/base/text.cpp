/*
 * Works on text as bytes and decodes UTF-8 only where white space must be recognised, which
 * TrimSpace does through FirstCodePoint. Case-blind comparison and lowering rest on the
 * single-byte AsciiLower of the header, so letters outside ASCII are compared byte for byte. The
 * trimming and extension functions return views into the caller's text, which must outlive them;
 * joining, lowering and escaping build new bytes.
 */
#include "internal/base/text.h"

#include <utility>

namespace cubbyhold::base {

namespace {

// The White_Space code points of Unicode.
bool IsSpace(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // U+2000 to U+200A are adjacent spaces, so a range stands in for eleven cases; the
      // zero-width U+200B stays outside.
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::optional<CodePoint> FirstCodePoint(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return CodePoint{b0, 1};
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // The lead byte gives the length and the top bits, each later byte six more: E2 82 AC starts
  // with 2, becomes 130, then 0x20AC.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return std::nullopt;
  }
  // Must precede the loop, which would otherwise read past the end of a cut-off sequence.
  if (s.size() < len) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The minimum catches overlong forms: C0 AF decodes to 0x2F, below the 0x80 a two-byte form must
  // reach.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return CodePoint{cp, len};
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty()) {
    auto cp = FirstCodePoint(text);
    if (!cp || !IsSpace(cp->value)) break;
    text.remove_prefix(cp->length);
  }
  while (!text.empty()) {
    // Back up over continuation bytes to where the last sequence can begin.
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    auto cp = FirstCodePoint(text.substr(start));
    // The code point must fill the whole tail. For a space followed by a stray 0x80 it has length
    // 1 against a tail of 2, and removing one byte would take the wrong one.
    if (!cp || cp->length != text.size() - start || !IsSpace(cp->value)) break;
    text.remove_suffix(cp->length);
  }
  return text;
}

std::string_view TrimAny(std::string_view text, std::string_view bytes) {
  const std::size_t first = text.find_first_not_of(bytes);
  // Covers an empty text and one made only of the given bytes; past this point the search from the
  // end must find a byte.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(bytes) - first + 1);
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool IStartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && IEquals(text.substr(0, prefix.size()), prefix);
}

std::string_view FileExtension(std::string_view name) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  // Cutting at the slash first keeps a directory's dot out: "v1.2/readme" gives "", while
  // "a/b.tar.gz/" gives ".gz" and ".env" gives ".env".
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void AppendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // The bytes are read as unsigned so that 0xC3 compares as 195 and indexes kHex with 12 and 3.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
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
      default:
        if (c < 0x20 || c >= 0x7f) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

}  // namespace cubbyhold::base
