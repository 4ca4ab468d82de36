#include "internal/api/v1/image/upload.h"

#include <date/date.h>

namespace cubbyhold::api::v1::image {

namespace {

// Quotes text as Go's %q does for the bytes met in practice: printable ASCII as is, quote and
// backslash escaped, other control bytes as escapes; bytes from 0x80 on are kept.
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

models::Error ParseFailure(std::string_view text, const char* reason) {
  return models::MakeError("strconv.ParseInt: parsing " + Quote(text) + ": " + reason);
}

// Reads text as Go's strconv.ParseInt(text, 10, 64) does: an optional sign, then decimal digits.
models::Result<int64_t> ParseDecimal(std::string_view text) {
  constexpr const char* kSyntax = "invalid syntax";
  constexpr const char* kRange = "value out of range";
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return ParseFailure(text, kSyntax);
  // Digits accumulate as unsigned; overflow is reported as soon as it happens, before later
  // characters are looked at, and the sign's limit is checked once at the end.
  uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return ParseFailure(text, kSyntax);
    const auto d = static_cast<uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return ParseFailure(text, kRange);
    n = n * 10 + d;
  }
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  if (negative ? n > kLimit : n >= kLimit) return ParseFailure(text, kRange);
  return negative ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
}

// The extension of a client's file name, taken from its last path element.
std::string_view FileExtension(std::string_view filename) {
  // The last path element, as a base-name function finds it: trailing slashes do not count.
  while (filename.size() > 1 && filename.back() == '/') filename.remove_suffix(1);
  if (auto slash = filename.rfind('/'); slash != std::string_view::npos) {
    filename.remove_prefix(slash + 1);
  }
  auto dot = filename.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : filename.substr(dot);
}

}  // namespace

std::string UploadStamp(std::chrono::system_clock::time_point now) {
  return date::format("%Y-%m-%d-%H-%M-%S", std::chrono::floor<std::chrono::seconds>(now));
}

std::string ImageName(std::string_view stamp, std::string_view random, std::string_view filename) {
  std::string name = "/files/";
  name += stamp;
  name += '_';
  name += random;
  name += FileExtension(filename);
  return name;
}

models::Result<int64_t> FormID(const http::MultipartForm& form, std::string_view field) {
  auto text = form.Value(field);
  if (!text) return int64_t{0};
  return ParseDecimal(*text);
}

}  // namespace cubbyhold::api::v1::image
