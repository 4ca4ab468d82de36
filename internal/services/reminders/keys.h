#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cubbyhold::services::reminders {

// The raw HMAC-SHA256 of data under key.
std::string HmacSha256(std::string_view key, std::string_view data);
// The raw SHA-256 of data.
std::string Sha256(std::string_view data);
// Lower-case hexadecimal, two digits a byte.
std::string Hex(std::string_view bytes);

// The secrets that sign a user's webhooks. None is stored: each is the HMAC of the user's id
// and a random nonce (kept in the database) under a key derived from the token key, so that a
// copy of the database alone cannot sign, and a new nonce makes a new secret.
class WebhookSecrets {
 public:
  explicit WebhookSecrets(std::string_view token_key);

  // The secret as the user is shown it once and their receiver keeps it: 43 base64url letters.
  std::string Secret(int64_t user_id, std::string_view nonce) const;
  // The X-Cubbyhold-Signature of a body: "sha256=" and the hexadecimal HMAC-SHA256 of the body
  // under the secret's text.
  static std::string Signature(std::string_view secret, std::string_view body);

 private:
  std::string key_;
};

}  // namespace cubbyhold::services::reminders
