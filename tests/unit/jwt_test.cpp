/*
 * Checks signing and verifying HMAC-SHA256 tokens and taking a bearer token out of a header value.
 * Tokens are built here by Token and Base64Url, independently of SignToken, so malformed or
 * wrongly signed ones can be fed to VerifyToken and SignToken's output can be compared with a
 * second construction. The time is passed in as kNowPoint, so results don't depend on the clock.
 * VerifyToken's exact messages are compared in its main table, which also fixes which fault is
 * reported first.
 */
#include "internal/services/auth/jwt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <boost/json.hpp>
#include <optional>

namespace cubbyhold::services::auth {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;
using ::testing::StartsWith;

// Encodes with OpenSSL's standard Base64, then drops the padding and swaps the two characters that
// differ in the URL alphabet. The buffer holds four characters per started group of three bytes,
// plus the terminating NUL that EVP_EncodeBlock writes: 32 bytes need 44 + 1.
std::string Base64Url(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  // The returned count excludes the NUL; left in place, it would be the last character and stop
  // the padding loop at once.
  out.resize(static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

// A token with any header and claims texts, signed with HMAC-SHA256 under `key`.
std::string Token(std::string_view header, std::string_view claims, std::string_view key) {
  // The signature covers the encoded segments and the dot between them, not the raw JSON.
  std::string signing_input = Base64Url(header) + "." + Base64Url(claims);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // An empty view may have a null data(), so an empty key is passed as a real address with length
  // 0.
  static const unsigned char kNoKey = 0;
  HMAC(EVP_sha256(), key.empty() ? &kNoKey : static_cast<const void*>(key.data()),
       static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(signing_input.data()),
       signing_input.size(), mac, &length);
  return signing_input + "." + Base64Url(std::string_view(reinterpret_cast<char*>(mac), length));
}

constexpr std::string_view kHS256 = R"({"alg":"HS256","typ":"JWT"})";
constexpr std::string_view kKey = "the key";
// Now is 0.7 s past this second; checks compare with the whole second.
constexpr int64_t kNow = 1'700'000'000;
const system_clock::time_point kNowPoint =
    system_clock::time_point(seconds(kNow)) + milliseconds(700);

// Extra members are pasted in after the name, so a non-empty argument must begin with a comma.
std::string Claims(std::string_view members) {
  return "{\"name\":\"alice\"" + std::string(members) + "}";
}
// Gives text rather than a number, so that rows can append a fraction or put quotes around it.
std::string At(int64_t offset) { return std::to_string(kNow + offset); }

// Rows with two faults fix the order of checks: the signing method and the signature's Base64 come
// before the signature itself, and the signature before the time claims. Among those, a future iat
// or nbf is reported ahead of a missing or past exp.
TEST(VerifyToken, Table) {
  std::string valid = Token(kHS256, Claims(",\"exp\":" + At(60)), kKey);
  std::string tampered = valid;
  char& first = tampered[tampered.rfind('.') + 1];
  // The replacement is always a different character of the alphabet, so decoding succeeds and only
  // the comparison can fail.
  first = first == 'A' ? 'B' : 'A';
  // 32 bytes take 43 characters, whose last carries two unused bits: set one of them.
  std::string loose = valid;
  // The encoder leaves those two bits zero, so the last character's value is a multiple of 4.
  // Adding one to such a character ('A' to 'B', '8' to '9') stays inside the alphabet, so the
  // decoder has to object to the stray bit itself, at index 42.
  loose.back() = static_cast<char>(loose.back() + 1);
  struct Case {
    std::string name, token;
    std::optional<std::string> error;  // none: accepted
  };
  // Byte positions in the messages count from the start of the faulty segment: kHS256 is 27 bytes,
  // hence 36 characters, so an added '=' sits at 36. A numeric 0 counts as an absent time claim,
  // but text or null fails that claim's check.
  const Case cases[] = {
      {"valid", valid, std::nullopt},
      {"no time claims", Token(kHS256, Claims(""), kKey), "Token has no expiry"},
      {"zero exp counts as absent", Token(kHS256, Claims(",\"exp\":0"), kKey),
       "Token has no expiry"},
      {"zero iat and nbf count as absent",
       Token(kHS256, Claims(",\"exp\":" + At(60) + ",\"iat\":0,\"nbf\":0.0"), kKey), std::nullopt},
      {"no expiry and iat future", Token(kHS256, Claims(",\"iat\":" + At(9)), kKey),
       "Token used before issued"},
      {"no expiry and bad signature", Token(kHS256, Claims(""), "other key"),
       "signature is invalid"},
      {"fraction of exp kept", Token(kHS256, Claims(",\"exp\":" + At(0) + ".5"), kKey),
       std::nullopt},
      {"iat and nbf at now",
       Token(kHS256, Claims(",\"exp\":" + At(60) + ",\"iat\":" + At(0) + ",\"nbf\":" + At(0)),
             kKey),
       std::nullopt},
      {"wrong key", Token(kHS256, Claims(",\"exp\":" + At(60)), "other key"),
       "signature is invalid"},
      {"tampered signature", tampered, "signature is invalid"},
      {"signature with unused bits set", loose, "illegal base64 data at input byte 42"},
      {"signature of other length", valid.substr(0, valid.rfind('.') + 1) + "AAAA",
       "signature is invalid"},
      {"empty key", Token(kHS256, Claims(""), ""), "signature is invalid"},
      {"HS512", Token(R"({"alg":"HS512","typ":"JWT"})", Claims(""), kKey),
       "Unexpected jwt signing method=HS512"},
      {"none", Base64Url(R"({"alg":"none","typ":"JWT"})") + "." + Base64Url(Claims("")) + ".",
       "Unexpected jwt signing method=none"},
      {"alg missing", Token(R"({"typ":"JWT"})", Claims(""), kKey),
       "signing method (alg) is unspecified."},
      {"alg not text", Token(R"({"alg":256})", Claims(""), kKey),
       "signing method (alg) is unspecified."},
      {"expired", Token(kHS256, Claims(",\"exp\":" + At(0)), kKey), "Token is expired"},
      {"iat future", Token(kHS256, Claims(",\"iat\":" + At(1)), kKey), "Token used before issued"},
      {"nbf future", Token(kHS256, Claims(",\"nbf\":" + At(0) + ".2"), kKey),
       "Token is not valid yet"},
      {"expired with bad signature", Token(kHS256, Claims(",\"exp\":" + At(-1)), "other key"),
       "signature is invalid"},
      {"expired and nbf future", Token(kHS256, Claims(",\"nbf\":" + At(9) + ",\"exp\":1"), kKey),
       "Token is not valid yet"},
      {"expired and iat future", Token(kHS256, Claims(",\"exp\":1,\"iat\":" + At(9)), kKey),
       "Token used before issued"},
      {"exp as text", Token(kHS256, Claims(",\"exp\":\"" + At(60) + "\""), kKey),
       "Token is expired"},
      {"exp null", Token(kHS256, Claims(",\"exp\":null"), kKey), "Token is expired"},
      {"nbf as text", Token(kHS256, Claims(",\"nbf\":\"0\""), kKey), "Token is not valid yet"},
      {"two segments", "abc.def", "token contains an invalid number of segments"},
      {"four segments", valid + ".x", "token contains an invalid number of segments"},
      {"empty", "", "token contains an invalid number of segments"},
      {"garbage base64", "ab!d." + Base64Url(Claims("")) + ".x",
       "illegal base64 data at input byte 2"},
      {"padding", Base64Url(kHS256) + "=." + Base64Url(Claims("")) + ".x",
       "illegal base64 data at input byte 36"},
      {"lone trailing character", "abcde." + Base64Url(Claims("")) + ".x",
       "illegal base64 data at input byte 4"},
      {"standard alphabet", Base64Url(kHS256) + "." + Base64Url(Claims("")) + ".a+b/",
       "illegal base64 data at input byte 1"},
  };
  for (const auto& c : cases) {
    auto result = VerifyToken(c.token, kKey, kNowPoint);
    if (c.error) {
      // Stops the test before error() is read from an accepted result.
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error().message, *c.error) << c.name;
    } else {
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
      EXPECT_EQ(result->at("name").as_string(), "alice") << c.name;
    }
  }
}

// These tokens are correctly signed, so the refusal comes from the content of the header or
// claims.
TEST(VerifyToken, MalformedJson) {
  struct Case {
    std::string name, header, claims, error_start;
  };
  const Case cases[] = {
      {"header not JSON", "not json", Claims(""), "token header: invalid JSON: "},
      {"header an array", R"(["HS256"])", Claims(""), "token header: not a JSON object"},
      {"claims not JSON", std::string(kHS256), "{\"exp\":", "token claims: invalid JSON: "},
      {"claims a number", std::string(kHS256), "42", "token claims: not a JSON object"},
  };
  for (const auto& c : cases) {
    auto result = VerifyToken(Token(c.header, c.claims, kKey), kKey, kNowPoint);
    ASSERT_FALSE(result.ok()) << c.name;
    // Only the start is compared, leaving the detail after it free to vary.
    EXPECT_THAT(result.error().message, StartsWith(c.error_start)) << c.name;
  }
}

TEST(VerifyToken, PublishedExample) {
  // The example token of the JWT introduction at jwt.io, issued in 2018 without expiry: its
  // signature holds (a wrong one would say so first), but a token that never ends does not.
  constexpr std::string_view kExample =
      "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
      "eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2MjM5MDIyfQ."
      "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c";
  auto claims = VerifyToken(kExample, "your-256-bit-secret", kNowPoint);
  ASSERT_FALSE(claims.ok());
  EXPECT_EQ(claims.error().message, "Token has no expiry");
  // The same token under another key fails earlier, which shows that the expiry message above was
  // reached past a matching signature.
  EXPECT_EQ(VerifyToken(kExample, "another secret", kNowPoint).error().message,
            "signature is invalid");
}

TEST(SignToken, RoundTripsAndRefusesAnEmptyKey) {
  // One second after kNow is the nearest whole-second expiry that still verifies.
  boost::json::object claims{{"exp", kNow + 1}, {"name", "a&b"}};
  auto token = SignToken(claims, kKey);
  ASSERT_TRUE(token.ok()) << token.error().message;
  EXPECT_EQ(*token, Token(kHS256, R"({"exp":1700000001,"name":"a\u0026b"})", kKey));
  auto verified = VerifyToken(*token, kKey, kNowPoint);
  ASSERT_TRUE(verified.ok()) << verified.error().message;
  EXPECT_EQ(*verified, claims);

  auto refused = SignToken(claims, "");
  EXPECT_FALSE(refused.ok());
}

// The value must be longer than seven characters and begin with the scheme in any case; what
// follows those six letters is trimmed of white space, Unicode kinds included. So "Bearer " is
// refused, while one more space yields an empty token.
TEST(ExtractBearer, Table) {
  struct Case {
    std::string name;
    std::optional<std::string> header;
    std::optional<std::string> token;  // none: refused
  };
  const Case cases[] = {
      {"missing", std::nullopt, std::nullopt},
      {"basic scheme", "Basic xyz", std::nullopt},
      {"scheme alone", "Bearer", std::nullopt},
      {"seven characters", "Bearer ", std::nullopt},
      {"scheme word misspelt", "Bearex tok", std::nullopt},
      {"plain", "Bearer a.b.c", "a.b.c"},
      {"lower case, spaces around", "bearer   tok  ", "tok"},
      {"upper case", "BEARER x", "x"},
      {"no space after the scheme", "Bearerx.y.z", "x.y.z"},
      {"unicode white space", "Bearer \u00a0tok\u3000\t", "tok"},
      {"only white space", "Bearer  ", ""},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> header;
    // Set only when the row has a header, so a missing one stays distinct from an empty one; the
    // view points into the row, which outlives the call.
    if (c.header) header = *c.header;
    auto result = ExtractBearer(header);
    if (c.token) {
      ASSERT_TRUE(result.ok()) << c.name;
      EXPECT_EQ(*result, *c.token) << c.name;
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error().message, "Missing or malformed JWT") << c.name;
    }
  }
}

}  // namespace
}  // namespace cubbyhold::services::auth
