#include "internal/base/json_text.h"

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace cubbyhold::base {

namespace {

// What each byte of a string becomes: 0 as it is, 'u' as \u00XX, any other letter or sign as
// a backslash followed by it.
constexpr auto kEscapes = [] {
  struct Table {
    char of[256] = {};
  } t;
  // All control bytes get the long form first; the five with a short form are overwritten below,
  // so this loop has to come before them.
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

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of the eight bytes of the word is one that kEscapes escapes, eight bytes at a
// time: a byte below 0x20, and '"' with '&', '<' with '>' (each pair differs in one bit, which
// is masked off), and '\\'. Each test is exact: a borrow reaches a high bit only past a byte
// that matched.
constexpr bool AnyEscaped(uint64_t w) {
  const auto zero = [](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  const bool control = ((w - kOnes * 0x20) & ~w & kHighs) != 0;
  return control || zero((w ^ (kOnes * '"')) & ~(kOnes * 0x04)) ||
         zero((w ^ (kOnes * '<')) & ~(kOnes * 0x02)) || zero(w ^ (kOnes * '\\'));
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
  // Text without these characters is returned as it is, with no second copy.
  if (raw.find_first_of("<>&") == std::string::npos) return raw;
  std::string out;
  out.reserve(raw.size() + raw.size() / 8);
  AppendEscapedJson(out, raw);
  return out;
}

void JsonText::Grow(std::size_t n) {
  // Beyond what is needed the string is lengthened (and so written) only a little ahead, so
  // that the pages of a capacity reserved generously are not touched.
  static constexpr std::size_t kAhead = 64 * 1024;
  const std::size_t need = size_ + n;
  if (need > out_.capacity()) out_.reserve(std::max(need, out_.capacity() * 2));
  out_.resize(std::min(out_.capacity(), std::max(need, size_ + kAhead)));
}

void JsonText::Put(std::string_view text) {
  std::memcpy(Room(text.size()), text.data(), text.size());
  size_ += text.size();
}

void JsonText::PutString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* p = text.data();
  const char* const end = p + text.size();
  // Room for the text as it is, its quotes and the few bytes a whole last word writes beyond
  // it; an escape asks for more.
  char* dst = Room(text.size() + 10);
  *dst++ = '"';
  while (true) {
    // Plain runs are read and written a word at a time, the last few bytes padded with a plain
    // one into a word of their own: short texts (titles, times, keys) are mostly that word.
    uint64_t w;
    while (end - p >= 8) {
      std::memcpy(&w, p, sizeof w);
      if (AnyEscaped(w)) break;
      std::memcpy(dst, &w, sizeof w);
      dst += 8;
      p += 8;
    }
    if (end - p < 8) {
      w = kOnes * 'x';
      auto* bytes = reinterpret_cast<unsigned char*>(&w);
      for (std::ptrdiff_t i = 0; i < end - p; ++i) bytes[i] = static_cast<unsigned char>(p[i]);
      if (!AnyEscaped(w)) {
        std::memcpy(dst, &w, sizeof w);
        dst += end - p;
        break;
      }
    }
    // An escape is among the next eight bytes.
    while (kEscapes.of[static_cast<unsigned char>(*p)] == 0) *dst++ = *p++;
    size_ = static_cast<std::size_t>(dst - out_.data());
    dst = Room(16 + static_cast<std::size_t>(end - p));
    const auto byte = static_cast<unsigned char>(*p++);
    const char escape = kEscapes.of[byte];
    *dst++ = '\\';
    if (escape == 'u') {
      const char u[] = {'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xf]};
      std::memcpy(dst, u, sizeof(u));
      dst += sizeof(u);
    } else {
      *dst++ = escape;
    }
    if (p == end) break;
  }
  *dst++ = '"';
  size_ = static_cast<std::size_t>(dst - out_.data());
}

JsonText& JsonText::BeginObject() {
  Separate();
  Put('{');
  need_comma_ = false;
  return *this;
}

JsonText& JsonText::EndObject() {
  Put('}');
  need_comma_ = true;
  return *this;
}

JsonText& JsonText::BeginArray() {
  Separate();
  Put('[');
  need_comma_ = false;
  return *this;
}

JsonText& JsonText::EndArray() {
  Put(']');
  need_comma_ = true;
  return *this;
}

JsonText& JsonText::Key(std::string_view key) {
  Separate();
  PutString(key);
  Put(':');
  need_comma_ = false;
  return *this;
}

JsonText& JsonText::String(std::string_view text) {
  Separate();
  PutString(text);
  return *this;
}

JsonText& JsonText::Int(int64_t value) {
  Separate();
  char* at = Room(20);
  size_ += static_cast<std::size_t>(std::to_chars(at, at + 20, value).ptr - at);
  return *this;
}

JsonText& JsonText::Double(double value) {
  // The serializer's own shortest form ("1E0", "2.5E-1"), which hand-written code would not
  // reproduce.
  Separate();
  Put(boost::json::serialize(boost::json::value(value)));
  return *this;
}

JsonText& JsonText::Null() {
  Separate();
  Put("null");
  return *this;
}

JsonText& JsonText::Bool(bool value) {
  Separate();
  Put(value ? "true" : "false");
  return *this;
}

}  // namespace cubbyhold::base
