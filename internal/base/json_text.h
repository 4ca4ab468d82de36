#pragma once

#include <boost/json/fwd.hpp>
#include <string>
#include <string_view>

namespace cubbyhold::base {

// Serializes a JSON value the way every response does: no white space, and "<", ">", "&"
// written as \u003c, \u003e, \u0026 (they can only occur inside strings).
std::string SerializeJson(const boost::json::value& value);
// Appends serialized JSON text with "<", ">" and "&" escaped the same way.
void AppendEscapedJson(std::string& out, std::string_view json);

}  // namespace cubbyhold::base
