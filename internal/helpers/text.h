#pragma once

#include <string_view>

namespace cubbyhold::helpers {

// The text without Unicode white space at either end. Bytes that are not well-formed UTF-8
// are never white space.
std::string_view TrimSpace(std::string_view text);

// True when both texts are equal with ASCII letters compared without regard to case. Reads only
// the bytes of both views: Boost 1.81's beast::iequals reads one byte past the end of each once
// the texts differ in case, which a view at the end of a buffer (the last segment of a request
// target) does not allow.
bool IEquals(std::string_view a, std::string_view b);

}  // namespace cubbyhold::helpers
