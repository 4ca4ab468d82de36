#pragma once

// The rules a search text must follow before it reaches the database.

#include <cstddef>
#include <string>
#include <string_view>

namespace cubbyhold::api::v1::thing {

// Decodes a URL query component: "%XX" becomes the byte, "+" a space. A malformed escape gives
// the empty text.
std::string DecodeQueryComponent(std::string_view raw);

// True when the text is valid UTF-8 of one or more characters, each an ASCII letter or digit, a
// space, or a Cyrillic letter from U+0410 to U+044F (which leaves out Ё and ё).
bool IsSearchText(std::string_view text);

// Number of code points of a valid UTF-8 text.
std::size_t CodePoints(std::string_view text);

}  // namespace cubbyhold::api::v1::thing
