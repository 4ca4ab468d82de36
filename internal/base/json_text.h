#pragma once

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cubbyhold::base {

// Serializes a JSON value the way every response does: no white space, and "<", ">", "&"
// written as \u003c, \u003e, \u0026 (they can only occur inside strings).
std::string SerializeJson(const boost::json::value& value);
// Appends serialized JSON text with "<", ">" and "&" escaped the same way.
void AppendEscapedJson(std::string& out, std::string_view json);

// Writes JSON text straight into one string, byte for byte as SerializeJson writes the same
// value, so that a large answer exists once, as its text, and never as a tree of values.
// Strings are escaped in one pass: quote, backslash and the control bytes as Boost.JSON's
// serializer escapes them, "<", ">" and "&" as above; every other byte as it is.
//
//   JsonText j;  j.BeginObject().Key("id").Int(7).Key("tags").Null().EndObject();
class JsonText {
 public:
  JsonText& BeginObject();
  JsonText& EndObject();
  JsonText& BeginArray();
  JsonText& EndArray();
  JsonText& Key(std::string_view key);
  JsonText& String(std::string_view text);
  JsonText& Int(int64_t value);
  JsonText& Double(double value);
  JsonText& Null();
  JsonText& Bool(bool value);
  JsonText& OptionalInt(const std::optional<int64_t>& value) {
    return value ? Int(*value) : Null();
  }
  JsonText& OptionalString(const std::optional<std::string>& value) {
    return value ? String(*value) : Null();
  }

  // Room for at least this many more bytes, for a caller that knows the answer's size.
  void Reserve(std::size_t bytes) { out_.reserve(size_ + bytes); }
  std::string Take() && {
    out_.resize(size_);
    return std::move(out_);
  }

 private:
  // Where the next n bytes go: the string is kept a little longer than the text written so
  // far, so that most writes are a copy with no check of the string's own.
  char* Room(std::size_t n) {
    if (out_.size() - size_ < n) Grow(n);
    return out_.data() + size_;
  }
  void Grow(std::size_t n);
  void Put(char c) {
    *Room(1) = c;
    ++size_;
  }
  void Put(std::string_view text);
  void PutString(std::string_view text);

  // A value after another in the same array or object is preceded by a comma.
  void Separate() {
    if (need_comma_) Put(',');
    need_comma_ = true;
  }

  std::string out_;  // the text in its first size_ bytes
  std::size_t size_ = 0;
  bool need_comma_ = false;
};

}  // namespace cubbyhold::base
