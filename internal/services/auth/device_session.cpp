/*
 * Makes device session secrets, carries them in a cookie, and derives the label and the HTTPS
 * answer from request headers. FindCookie reads back what SessionCookie wrote, and
 * IsSessionSecretForm tests for the length NewSessionSecret asks for, so those must change
 * together. ForwardedHttps relies on the same proxy test as the client address. No function keeps
 * state between calls.
 */
#include "internal/services/auth/device_session.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "internal/base/text.h"
#include "internal/helpers/random.h"
#include "internal/services/auth/client_address.h"

namespace cubbyhold::services::auth {

namespace {

// 43 characters of 62 kinds carry 43 * log2(62) = 256.03 bits.
constexpr std::size_t kSecretLength = 43;

bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

// Setting and clearing share these because a browser replaces a cookie only when name, domain and
// path agree; a different Path in the clearing value would leave the session cookie in place.
std::string CookieAttributes(bool secure) {
  return std::string("; Path=/auth; HttpOnly; SameSite=Strict") + (secure ? "; Secure" : "");
}

}  // namespace

base::Result<std::string> NewSessionSecret() {
  return helpers::GenerateRandomString(kSecretLength);
}

bool IsSessionSecretForm(std::string_view text) {
  return text.size() == kSecretLength && std::all_of(text.begin(), text.end(), IsLetterOrDigit);
}

std::string Sha256Hex(std::string_view text) {
  std::array<unsigned char, 32> digest{};
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size != digest.size()) {
    throw std::runtime_error("SHA-256: the digest failed");
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string out;
  out.reserve(2 * digest.size());
  for (unsigned char b : digest) {
    // High half first, so the byte 0x0a becomes "0a" and the result has 64 characters.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xf]);
  }
  return out;
}

std::optional<std::string_view> FindCookie(std::span<const std::string_view> cookie_headers,
                                           std::string_view name) {
  for (std::string_view header : cookie_headers) {
    while (!header.empty()) {
      const auto semicolon = header.find(';');
      const std::string_view pair = base::TrimSpace(header.substr(0, semicolon));
      // The header moves on before the pair is examined, so the `continue` for a pair without "="
      // cannot loop forever.
      header =
          semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
      const auto equals = pair.find('=');
      if (equals == std::string_view::npos) continue;
      if (base::TrimSpace(pair.substr(0, equals)) == name) {
        // The result is a view, so the bytes of the header must outlive it.
        return base::TrimAny(base::TrimSpace(pair.substr(equals + 1)), "\"");
      }
    }
  }
  return std::nullopt;
}

std::string SessionCookie(std::string_view secret, bool secure) {
  return std::string(kSessionCookie) + "=" + std::string(secret) +
         "; Max-Age=" + std::to_string(kSessionLifetime.count()) + CookieAttributes(secure);
}

std::string ClearedSessionCookie(bool secure) {
  return std::string(kSessionCookie) + "=; Max-Age=0" + CookieAttributes(secure);
}

std::string DeviceLabel(std::string_view text) {
  text = base::TrimSpace(text);
  std::string out;
  while (!text.empty()) {
    auto point = base::FirstCodePoint(text);
    if (!point) {
      // Drops a single byte that starts no valid character, so decoding resumes at the very next
      // one.
      text.remove_prefix(1);
      continue;
    }
    const std::string_view piece = IsControl(point->value) ? " " : text.substr(0, point->length);
    // Stops at the first piece that does not fit: with 119 bytes held, a two-byte character ends
    // the label at 119.
    if (out.size() + piece.size() > kDeviceLabelLimit) break;
    out.append(piece);
    text.remove_prefix(point->length);
  }
  // Trimmed again because control characters at either end have become spaces, and the cut may
  // fall just after a blank.
  return std::string(base::TrimSpace(out));
}

bool ForwardedHttps(const boost::asio::ip::address& peer,
                    std::span<const std::string_view> forwarded_proto,
                    const std::vector<boost::asio::ip::address>& trusted) {
  // The empty check also guards back(), which is undefined on an empty span.
  if (forwarded_proto.empty() || !IsTrustedProxy(peer, trusted)) return false;
  std::string_view nearest = forwarded_proto.back();
  if (const auto comma = nearest.rfind(','); comma != std::string_view::npos) {
    // "https, http" leaves " http" and so answers false: the entry nearest to us counts, not the
    // first.
    nearest = nearest.substr(comma + 1);
  }
  return base::IEquals(base::TrimSpace(nearest), "https");
}

}  // namespace cubbyhold::services::auth
