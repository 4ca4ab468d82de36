#pragma once

#include <string_view>

namespace cubbyhold::helpers {

// The text without Unicode white space at either end. Bytes that are not well-formed UTF-8
// are never white space.
std::string_view TrimSpace(std::string_view text);

}  // namespace cubbyhold::helpers
