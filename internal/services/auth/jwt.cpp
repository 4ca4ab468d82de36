/*
 * Signs claims into compact HS256 tokens and checks such tokens again. Both directions run
 * HmacSha256 over the encoded text "header.claims", so verification uses the received characters
 * and never serializes the JSON anew. VerifyToken decodes and parses first, remembers a time-claim
 * failure without returning it, and hands out the claims only after the signature has matched.
 * ExtractBearer supplies the token text from a header value. Failures come back as error results
 * whose texts are mostly the constants of the header.
 */
#include "internal/services/auth/jwt.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <boost/json.hpp>
#include <climits>

#include "internal/base/base64.h"
#include "internal/base/json_text.h"
#include "internal/base/text.h"

namespace cubbyhold::services::auth {

namespace {

constexpr std::string_view kHeaderJson = R"({"alg":"HS256","typ":"JWT"})";
constexpr std::string_view kBearer = "Bearer";

// The position is a zero-based index into the segment, not into the whole token.
base::Error IllegalBase64(size_t position) {
  return base::MakeError("illegal base64 data at input byte " + std::to_string(position));
}

// Unpadded base64url only; OpenSSL decodes the standard alphabet with padding, so the segment
// is checked and translated first (OpenSSL alone would let "=" through mid-segment).
base::Result<std::string> DecodeSegment(std::string_view segment) {
  // Keeps the length of the padded copy well within an int.
  if (segment.size() > INT_MAX / 2) return base::MakeError("token segment too long");
  std::string standard;
  standard.reserve(segment.size() + 3);
  for (size_t i = 0; i < segment.size(); ++i) {
    char c = segment[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      standard += c;
    } else if (c == '-') {
      standard += '+';
    } else if (c == '_') {
      standard += '/';
    } else {
      return IllegalBase64(i);
    }
  }
  // One character past a whole group cannot carry a byte.
  if (segment.size() % 4 == 1) return IllegalBase64(segment.size() - 1);
  // The outer remainder turns 4 into 0 for whole groups: segment lengths 4, 6 and 7 get 0, 2 and 1
  // padding characters.
  size_t padding = (4 - segment.size() % 4) % 4;
  standard.append(padding, '=');
  // "QQ" and "QR" both stand for the byte 0x41, differing only in unused low bits; encoding the
  // byte again gives "QQ", so the comparison below refuses "QR".
  auto bytes = base::Base64Decode(standard);
  if (!bytes) return IllegalBase64(0);
  // Bits below the last whole byte must be zero: otherwise several texts decode alike.
  if (base::Base64UrlEncode(*bytes) != segment) return IllegalBase64(segment.size() - 1);
  return std::move(*bytes);
}

base::Result<boost::json::object> ParseObject(std::string_view text, std::string_view what) {
  boost::json::error_code ec;
  // With an error code passed in, malformed JSON is reported through `ec` instead of an exception.
  boost::json::value value = boost::json::parse(text, ec);
  if (ec) return base::MakeError("token " + std::string(what) + ": invalid JSON: " + ec.message());
  if (!value.is_object())
    return base::MakeError("token " + std::string(what) + ": not a JSON object");
  return std::move(value.as_object());
}

using Mac = std::array<unsigned char, EVP_MAX_MD_SIZE>;

// Mac has room for the largest digest OpenSSL offers, so callers must go by `length`, which is 32
// for SHA-256, and not by the array's size.
bool HmacSha256(std::string_view key, std::string_view data, Mac& mac, unsigned int& length) {
  return HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac.data(),
              &length) != nullptr;
}

std::optional<double> AsSeconds(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::int64:
      return static_cast<double>(v.get_int64());
    case boost::json::kind::uint64:
      return static_cast<double>(v.get_uint64());
    case boost::json::kind::double_:
      return v.get_double();
    default:
      return std::nullopt;
  }
}

}  // namespace

base::Result<std::string> SignToken(const boost::json::object& claims, std::string_view key) {
  if (key.empty()) return base::MakeError("the token signing key is empty");
  std::string token = base::Base64UrlEncode(kHeaderJson);
  token += '.';
  token += base::Base64UrlEncode(base::SerializeJson(claims));
  Mac mac{};
  unsigned int length = 0;
  // The MAC covers the token as built so far, so this must come before the second dot is appended.
  if (!HmacSha256(key, token, mac, length)) {
    std::array<char, 256> reason{};
    ERR_error_string_n(ERR_get_error(), reason.data(), reason.size());
    return base::MakeError(std::string("HMAC-SHA256: ") + reason.data());
  }
  token += '.';
  token +=
      base::Base64UrlEncode(std::string_view(reinterpret_cast<const char*>(mac.data()), length));
  return token;
}

base::Result<boost::json::object> VerifyToken(std::string_view token, std::string_view key,
                                              std::chrono::system_clock::time_point now) {
  // Well-formed: exactly three segments, the first two JSON objects.
  size_t first = token.find('.');
  // Passing npos on matters: first + 1 would wrap to 0 and search the token from its start.
  size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return base::MakeError(std::string(kInvalidSegmentCount));
  }
  auto header_bytes = DecodeSegment(token.substr(0, first));
  if (!header_bytes) return header_bytes.error();
  auto header = ParseObject(*header_bytes, "header");
  if (!header) return header.error();
  // In "a.bb.c" the dots are at 1 and 4, so this takes two characters from index 2.
  auto claims_bytes = DecodeSegment(token.substr(first + 1, second - first - 1));
  if (!claims_bytes) return claims_bytes.error();
  auto claims = ParseObject(*claims_bytes, "claims");
  if (!claims) return claims.error();

  // Only HS256 is accepted, so "none" and every other algorithm stop here.
  const boost::json::value* alg = header->if_contains("alg");
  if (alg == nullptr || !alg->is_string()) return base::MakeError(std::string(kUnspecifiedAlg));
  if (alg->get_string() != "HS256") {
    return base::MakeError(std::string(kUnexpectedAlgPrefix) + std::string(alg->get_string()));
  }

  // Time claims: each failing check overwrites the message of an earlier one.
  const double now_seconds =
      static_cast<double>(std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count());
  // Holds a view of one of the header's constants, so nothing can dangle. A token both expired and
  // not yet valid ends up with kTokenNotValidYet.
  std::optional<std::string_view> failure;
  auto check = [&](std::string_view name, bool (*valid)(double, double), std::string_view text,
                   std::optional<std::string_view> absent) {
    const boost::json::value* v = claims->if_contains(name);
    // An absent claim is read as 0, so it shares the path of an explicit 0 below; a value that is
    // not a number stays nullopt and skips that path.
    std::optional<double> seconds = v == nullptr ? 0 : AsSeconds(*v);
    if (seconds && *seconds == 0) {
      if (absent) failure = absent;
      return;
    }
    // With now at 1000, "exp" 1000 fails and 1000.5 passes, while "iat" or "nbf" 1000 passes and
    // 1000.5 fails.
    if (!seconds || !valid(*seconds, now_seconds)) failure = text;
  };
  check(
      "exp", [](double exp, double n) { return n < exp; }, kTokenExpired, kTokenWithoutExpiry);
  check(
      "iat", [](double iat, double n) { return iat <= n; }, kTokenUsedBeforeIssued, std::nullopt);
  check(
      "nbf", [](double nbf, double n) { return nbf <= n; }, kTokenNotValidYet, std::nullopt);

  // The signature decides last, and its failure outranks the time claims.
  auto signature = DecodeSegment(token.substr(second + 1));
  if (!signature) return signature.error();
  Mac mac{};
  unsigned int length = 0;
  // The order of these tests matters: HmacSha256 sets `length`, the sizes must agree before
  // `length` bytes are read from both buffers, and CRYPTO_memcmp takes the same time wherever the
  // bytes differ.
  if (key.empty() || !HmacSha256(key, token.substr(0, second), mac, length) ||
      signature->size() != length || CRYPTO_memcmp(signature->data(), mac.data(), length) != 0) {
    return base::MakeError(std::string(kSignatureInvalid));
  }
  if (failure) return base::MakeError(std::string(*failure));
  return std::move(*claims);
}

base::Result<std::string_view> ExtractBearer(std::optional<std::string_view> header) {
  // The length test comes first so that the prefix is complete; "Bearer " with its seven
  // characters is refused.
  if (!header || header->size() <= kBearer.size() + 1 ||
      !base::IEquals(header->substr(0, kBearer.size()), kBearer)) {
    return base::MakeError(std::string(kMissingOrMalformedJWT));
  }
  // Only blanks after the scheme leave an empty token, which VerifyToken refuses for its segment
  // count. The result views the caller's header.
  return base::TrimSpace(header->substr(kBearer.size()));
}

}  // namespace cubbyhold::services::auth
