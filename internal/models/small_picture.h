#pragma once

#include <string>
#include <string_view>

namespace cubbyhold::models {

// The name of a photograph's small picture: "-small" before the last "." of the name's last
// path element (/files/NAME.jpg gives /files/NAME-small.jpg), or at the end without a dot.
inline std::string SmallPictureName(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < start) dot = name.size();
  std::string out(name.substr(0, dot));
  out += "-small";
  out += name.substr(dot);
  return out;
}

}  // namespace cubbyhold::models
