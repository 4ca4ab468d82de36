/*
 * Wraps OpenSSL's SHA-256 and HMAC-SHA256 and builds the webhook secrets and signatures on them.
 * WebhookSecrets derives its own key once, on construction; Secret computes a user's secret from
 * that key on demand, and Signature needs only the secret's text and the body.
 */
#include "internal/services/reminders/keys.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <new>

#include "internal/base/base64.h"

namespace cubbyhold::services::reminders {

namespace {

// The label under which the webhook key is derived from the token key.
constexpr std::string_view kWebhookKeyLabel = "cubbyhold reminder webhook secrets v1";

}  // namespace

std::string HmacSha256(std::string_view key, std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int length = 0;
  // HMAC-SHA256 fails only when OpenSSL cannot allocate: a broken invariant.
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac.data(),
           &length) == nullptr) {
    throw std::bad_alloc();
  }
  // The digest is raw and may contain zero bytes, so the string is built with the length OpenSSL
  // reported.
  return std::string(reinterpret_cast<const char*>(mac.data()), length);
}

std::string Sha256(std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
  return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Where char is signed, a byte from 0x80 up would be negative and index before the table; as
    // unsigned, 0xAF gives "af".
    const auto u = static_cast<unsigned char>(c);
    out += kDigits[u >> 4];
    out += kDigits[u & 0xf];
  }
  return out;
}

WebhookSecrets::WebhookSecrets(std::string_view token_key)
    : key_(HmacSha256(token_key, kWebhookKeyLabel)) {}

std::string WebhookSecrets::Secret(int64_t user_id, std::string_view nonce) const {
  // The dot keeps id and nonce apart: without it, user 1 with nonce "2x" and user 12 with nonce
  // "x" would share a secret.
  return base::Base64UrlEncode(
      HmacSha256(key_, std::to_string(user_id) + "." + std::string(nonce)));
}

std::string WebhookSecrets::Signature(std::string_view secret, std::string_view body) {
  return "sha256=" + Hex(HmacSha256(secret, body));
}

}  // namespace cubbyhold::services::reminders
