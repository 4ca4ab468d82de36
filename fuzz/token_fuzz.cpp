// Arbitrary Authorization header values through extraction and verification. A token signed
// with the fuzz key is also built from the input, so the checks after the signature are reached.
#include <boost/json.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/services/auth/jwt.h"

namespace auth = cubbyhold::services::auth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr std::string_view kKey = "fuzz key";
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  std::string_view input(reinterpret_cast<const char*>(data), size);

  auto token = auth::ExtractBearer(input);
  if (token.ok()) (void)auth::VerifyToken(*token, kKey, now);
  (void)auth::VerifyToken(input, kKey, now);

  // Round trip through our own signature. Numbers beyond double range parse as infinities, which
  // Boost.JSON writes as "Infinity", not JSON; issued claims never hold one, so they are left out.
  boost::json::error_code ec;
  boost::json::value claims = boost::json::parse(input, ec);
  if (!ec && claims.is_object()) (void)boost::json::parse(boost::json::serialize(claims), ec);
  if (!ec && claims.is_object()) {
    auto signed_token = auth::SignToken(claims.as_object(), kKey);
    if (signed_token.ok()) {
      auto verified = auth::VerifyToken(*signed_token, kKey, now);
      // Only the time claims can refuse a token we signed ourselves.
      if (!verified.ok()) {
        const std::string& m = verified.error().message;
        if (m != auth::kTokenExpired && m != auth::kTokenUsedBeforeIssued &&
            m != auth::kTokenNotValidYet) {
          __builtin_trap();
        }
      }
    }
  }
  return 0;
}
