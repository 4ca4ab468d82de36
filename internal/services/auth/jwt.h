#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace cubbyhold::services::auth {

// Bearer tokens are compact JWTs signed with HMAC-SHA256 ("HS256"). Every segment is canonical
// base64url without padding: a segment carrying "=", any character outside the base64url
// alphabet, or set bits below its last whole byte is malformed, so no two texts carry the same
// signature.

inline constexpr std::string_view kMissingOrMalformedJWT = "Missing or malformed JWT";
inline constexpr std::string_view kInvalidSegmentCount =
    "token contains an invalid number of segments";
inline constexpr std::string_view kUnspecifiedAlg = "signing method (alg) is unspecified.";
inline constexpr std::string_view kUnexpectedAlgPrefix = "Unexpected jwt signing method=";
inline constexpr std::string_view kTokenExpired = "Token is expired";
inline constexpr std::string_view kTokenWithoutExpiry = "Token has no expiry";
inline constexpr std::string_view kTokenUsedBeforeIssued = "Token used before issued";
inline constexpr std::string_view kTokenNotValidYet = "Token is not valid yet";
inline constexpr std::string_view kSignatureInvalid = "signature is invalid";

// Signs the claims, serialized in member order without white space, under the header
// {"alg":"HS256","typ":"JWT"} and returns the compact token. An empty key is refused: anybody
// could forge a token signed with it.
base::Result<std::string> SignToken(const boost::json::object& claims, std::string_view key);

// Checks a compact token and returns its claims. In this order: the token must be three
// base64url segments whose first two decode to JSON objects; the header's "alg" must be a
// string, and exactly "HS256"; then the time claims "exp", "iat" and "nbf", each only when
// present and not 0, are compared as seconds (fraction kept) with `now` in whole seconds: "exp"
// must be later, "iat" and "nbf" not later, and a value that is not a number fails its check.
// A token without "exp" (or with 0) fails with "Token has no expiry": it would never end.
// When several time claims fail, the message of the last in that order is the answer. Last the
// signature over "header.claims": when it does not match, "signature is invalid" replaces any
// time-claim message. An empty key matches no signature.
base::Result<boost::json::object> VerifyToken(std::string_view token, std::string_view key,
                                              std::chrono::system_clock::time_point now);

// The token of an Authorization header value: longer than seven characters and starting with
// "Bearer" in any letter case, the rest with surrounding white space removed. Otherwise the
// error "Missing or malformed JWT".
base::Result<std::string_view> ExtractBearer(std::optional<std::string_view> header);

}  // namespace cubbyhold::services::auth
