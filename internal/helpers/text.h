#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cubbyhold::helpers {

// The text without Unicode white space at either end. Bytes that are not well-formed UTF-8
// are never white space.
std::string_view TrimSpace(std::string_view text);

// The parts one after another with the separator between them.
std::string Join(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace cubbyhold::helpers
