/*
 * Builds HS256 tokens on OpenSSL primitives. TokenFor fills in the claims, MakeToken serializes
 * them under a fixed header, and SignJwt encodes both texts, signs them and appends the encoded
 * signature.
 */
#include "tests/support/token.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <boost/json/serialize.hpp>
#include <stdexcept>

#include "tests/support/server.h"

namespace cubbyhold::testing {

std::string Base64(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes: 4 bytes need 4 * 2 + 1 = 9, cut back to the returned 8 below.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Base64Url(std::string_view bytes) {
  std::string out = Base64(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::string SignJwt(std::string_view header_json, std::string_view payload_json,
                    std::string_view key) {
  // The signature covers the encoded segments with their dot, not the JSON texts.
  std::string signing_input = Base64Url(header_json) + "." + Base64Url(payload_json);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size(), mac,
           &len) == nullptr) {
    throw std::runtime_error("HMAC failed");
  }
  return signing_input + "." + Base64Url(std::string_view(reinterpret_cast<const char*>(mac), len));
}

std::string MakeToken(const boost::json::object& claims, std::string_view key) {
  return SignJwt(R"({"alg":"HS256","typ":"JWT"})", boost::json::serialize(claims), key);
}

std::string TokenFor(std::string_view name, std::chrono::seconds ttl) {
  auto now = std::chrono::system_clock::now();
  // The cast drops the fraction, so exp is a whole number of seconds since the epoch.
  auto exp = std::chrono::duration_cast<std::chrono::seconds>((now + ttl).time_since_epoch());
  boost::json::object claims;
  claims["exp"] = exp.count();
  claims["name"] = name;
  return MakeToken(claims, kTestJwtKey);
}

}  // namespace cubbyhold::testing
