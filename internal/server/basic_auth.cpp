/*
 * Checks an Authorization header against one configured user and password, and writes the 401
 * answer. The constructor keeps only SHA-256 digests of the two settings; Accepts decodes the
 * header's Base64, splits it at a colon and digests each half before comparing. Accepts leaves the
 * response untouched, so its caller has to invoke Refuse itself.
 */
#include "internal/server/basic_auth.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "internal/base/base64.h"
#include "internal/base/text.h"

namespace cubbyhold::server {

namespace {

// Compared through their digests so that neither content nor length leaks through timing.
std::string Digest(std::string_view text) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out);
  return std::string(reinterpret_cast<const char*>(out), sizeof(out));
}

bool SameDigest(const std::string& a, const std::string& b) {
  // The size check keeps CRYPTO_memcmp from reading past a shorter b.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Standard Base64 with padding; anything else is refused.
std::optional<std::string> DecodeBase64(std::string_view in) {
  if (in.empty() || in.size() % 4 != 0) return std::nullopt;
  // "QQ==" gives pad 2 and passes; "Q=Q=" gives pad 1, leaving a "=" in "Q=Q", and is refused.
  size_t pad = 0;
  if (in.back() == '=') ++pad;
  if (in.size() > 1 && in[in.size() - 2] == '=') ++pad;
  // "=" is padding only at the end.
  if (in.substr(0, in.size() - pad).find('=') != std::string_view::npos) return std::nullopt;
  return base::Base64Decode(in);
}

}  // namespace

BasicAuth::BasicAuth(std::string user, std::string password)
    : user_digest_(Digest(user)),
      password_digest_(Digest(password)),
      enabled_(!user.empty() && !password.empty()) {}

bool BasicAuth::Accepts(std::optional<std::string_view> authorization) const {
  if (!enabled_ || !authorization || authorization->size() <= 6) return false;
  if (!base::IStartsWith(*authorization, "basic")) return false;
  auto decoded = DecodeBase64(authorization->substr(6));
  if (!decoded) return false;
  // The first colon splits, so "ann:a:b" means password "a:b".
  size_t colon = decoded->find(':');
  if (colon == std::string::npos) return false;
  // Both comparisons run before the &&, so a wrong user name takes no shortcut past the password
  // check.
  const bool user_ok = SameDigest(Digest(decoded->substr(0, colon)), user_digest_);
  const bool password_ok = SameDigest(Digest(decoded->substr(colon + 1)), password_digest_);
  return user_ok && password_ok;
}

void BasicAuth::Refuse(http::Context& c) {
  c.status = 401;
  c.SetHeader("WWW-Authenticate", "basic realm=Restricted");
  c.content_type = "text/plain; charset=utf-8";
  c.body = "Unauthorized";
}

}  // namespace cubbyhold::server
