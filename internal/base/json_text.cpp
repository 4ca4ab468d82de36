#include "internal/base/json_text.h"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <charconv>

namespace cubbyhold::base {

namespace {

// What each byte of a string becomes: 0 as it is, 'u' as \u00XX, any other letter or sign as
// a backslash followed by it.
constexpr auto kEscapes = [] {
  struct Table {
    char of[256] = {};
  } t;
  for (int c = 0; c < 0x20; ++c) t.of[c] = 'u';
  t.of[static_cast<unsigned char>('\b')] = 'b';
  t.of[static_cast<unsigned char>('\t')] = 't';
  t.of[static_cast<unsigned char>('\n')] = 'n';
  t.of[static_cast<unsigned char>('\f')] = 'f';
  t.of[static_cast<unsigned char>('\r')] = 'r';
  t.of[static_cast<unsigned char>('"')] = '"';
  t.of[static_cast<unsigned char>('\\')] = '\\';
  t.of[static_cast<unsigned char>('<')] = 'u';
  t.of[static_cast<unsigned char>('>')] = 'u';
  t.of[static_cast<unsigned char>('&')] = 'u';
  return t;
}();

void AppendString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const char escape = kEscapes.of[byte];
    if (escape == 0) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    if (escape == 'u') {
      const char u[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xf]};
      out.append(u, sizeof(u));
    } else {
      out += '\\';
      out += escape;
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

}  // namespace

void AppendEscapedJson(std::string& out, std::string_view json) {
  for (char c : json) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
}

std::string SerializeJson(const boost::json::value& value) {
  std::string raw = boost::json::serialize(value);
  if (raw.find_first_of("<>&") == std::string::npos) return raw;
  std::string out;
  out.reserve(raw.size() + raw.size() / 8);
  AppendEscapedJson(out, raw);
  return out;
}

JsonText& JsonText::BeginObject() {
  Separate();
  out_ += '{';
  need_comma_ = false;
  return *this;
}

JsonText& JsonText::EndObject() {
  out_ += '}';
  need_comma_ = true;
  return *this;
}

JsonText& JsonText::BeginArray() {
  Separate();
  out_ += '[';
  need_comma_ = false;
  return *this;
}

JsonText& JsonText::EndArray() {
  out_ += ']';
  need_comma_ = true;
  return *this;
}

JsonText& JsonText::Key(std::string_view key) {
  Separate();
  AppendString(out_, key);
  out_ += ':';
  need_comma_ = false;
  return *this;
}

JsonText& JsonText::String(std::string_view text) {
  Separate();
  AppendString(out_, text);
  return *this;
}

JsonText& JsonText::Int(int64_t value) {
  Separate();
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), value);
  out_.append(digits, end);
  return *this;
}

JsonText& JsonText::Double(double value) {
  // The serializer's own shortest form ("1E0", "2.5E-1"), which hand-written code would not
  // reproduce.
  Separate();
  out_ += boost::json::serialize(boost::json::value(value));
  return *this;
}

JsonText& JsonText::Null() {
  Separate();
  out_ += "null";
  return *this;
}

JsonText& JsonText::Bool(bool value) {
  Separate();
  out_ += value ? "true" : "false";
  return *this;
}

}  // namespace cubbyhold::base
