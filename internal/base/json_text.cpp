#include "internal/base/json_text.h"

#include <boost/json/serialize.hpp>

namespace cubbyhold::base {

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

}  // namespace cubbyhold::base
