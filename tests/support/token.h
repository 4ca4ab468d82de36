#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <string>
#include <string_view>

namespace cubbyhold::testing {

// Standard base64 with padding, and the unpadded URL-safe form of JWTs.
std::string Base64(std::string_view bytes);
std::string Base64Url(std::string_view bytes);

// header.payload.signature over the given JSON texts, signed with HMAC-SHA256 and key. Made
// here independently of the service's own token code, so tests catch its faults.
std::string SignJwt(std::string_view header_json, std::string_view payload_json,
                    std::string_view key);
// A token with the usual header {"alg":"HS256","typ":"JWT"} over the claims.
std::string MakeToken(const boost::json::object& claims, std::string_view key);
// A token for a user that expires after ttl (negative: already expired), signed with the key
// of DefaultConfig.
std::string TokenFor(std::string_view name, std::chrono::seconds ttl = std::chrono::hours(1));

}  // namespace cubbyhold::testing
