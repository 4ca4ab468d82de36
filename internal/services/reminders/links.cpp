/*
 * Makes and checks the signed tokens behind the action links of reminder mail. Sign writes four
 * dotted fields and appends their mac; Verify recomputes the mac over everything before the last
 * dot and reads the fields only once it matches. Both go through Mac and the key derived on
 * construction, so a token verifies only under the token key it was signed with.
 */
#include "internal/services/reminders/links.h"

#include <openssl/crypto.h>

#include <charconv>
#include <optional>
#include <vector>

#include "internal/base/base64.h"
#include "internal/services/reminders/keys.h"

namespace cubbyhold::services::reminders {

namespace {

// The label under which the link key is derived from the token key.
constexpr std::string_view kLinkKeyLabel = "cubbyhold reminder action links v1";

// Takes a whole non-negative decimal and nothing else: "12a" stops early, "-5" is negative, and
// both are refused. The largest int64_t has 19 digits, and from_chars reports a 19-digit number
// that is still too large.
std::optional<int64_t> Number(std::string_view text) {
  int64_t value = 0;
  if (text.empty() || text.size() > 19) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

int64_t UnixSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
}

}  // namespace

ActionLinks::ActionLinks(std::string_view token_key) : key_(HmacSha256(token_key, kLinkKeyLabel)) {}

std::string ActionLinks::Mac(std::string_view text) const {
  return base::Base64UrlEncode(HmacSha256(key_, text));
}

std::string ActionLinks::Sign(int64_t thing_id, int64_t occurrence, LinkAction action,
                              std::chrono::system_clock::time_point now) const {
  // Thing 12 marked done gives "12.1800000000.d." and the expiry, which lies 1209600 seconds after
  // now. Verify expects this field order.
  std::string text = std::to_string(thing_id) + "." + std::to_string(occurrence) + "." +
                     (action == LinkAction::kDone ? "d" : "s") + "." +
                     std::to_string(UnixSeconds(now + kLinkLifetime));
  return text + "." + Mac(text);
}

base::Result<LinkClaim, LinkProblem> ActionLinks::Verify(
    std::string_view token, std::chrono::system_clock::time_point now) const {
  // The base64url alphabet has no dot, so the last one always parts the mac from the signed text.
  const auto last = token.rfind('.');
  if (last == std::string_view::npos) return LinkProblem::kAltered;
  const std::string_view text = token.substr(0, last);
  const std::string_view mac = token.substr(last + 1);
  const std::string want = Mac(text);
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the lengths must agree first.
  // Its time does not depend on where the bytes differ.
  if (mac.size() != want.size() || CRYPTO_memcmp(mac.data(), want.data(), want.size()) != 0) {
    return LinkProblem::kAltered;
  }
  std::vector<std::string_view> fields;
  for (std::string_view rest = text;;) {
    const auto dot = rest.find('.');
    // Without a further dot, substr runs to the end and yields the last field.
    fields.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // A signed text is one this service made; one it cannot read is a broken invariant only if
  // the key leaked, so it is treated as altered.
  if (fields.size() != 4 || (fields[2] != "d" && fields[2] != "s")) return LinkProblem::kAltered;
  const auto thing = Number(fields[0]);
  const auto occurrence = Number(fields[1]);
  const auto expires = Number(fields[3]);
  if (!thing || !occurrence || !expires) return LinkProblem::kAltered;
  // The second of expiry itself already counts as expired.
  if (UnixSeconds(now) >= *expires) return LinkProblem::kExpired;
  return LinkClaim{*thing, *occurrence,
                   fields[2] == "d" ? LinkAction::kDone : LinkAction::kSnoozeWeek, *expires,
                   std::string(mac)};
}

}  // namespace cubbyhold::services::reminders
