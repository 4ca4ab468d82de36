#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cubbyhold::base {

// Standard Base64 (RFC 4648 section 4) with padding, as mail and Basic authentication use it.
std::string Base64Encode(std::string_view bytes);

// The URL alphabet (RFC 4648 section 5) without padding, as tokens carry it.
std::string Base64UrlEncode(std::string_view bytes);

// The bytes of standard Base64 text, or nullopt when OpenSSL refuses it (a length that is not a
// whole number of groups, a character outside the alphabet). The padding at the end stands for
// no data and is not part of the result.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace cubbyhold::base
