#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace cubbyhold::services::reminders {

// What a mail link may do to the reminder occurrence it names.
enum class LinkAction { kDone, kSnoozeWeek };

// What a link names, once its signature holds.
struct LinkClaim {
  int64_t thing_id = 0;
  int64_t occurrence = 0;  // the reminder's date the link was made for, Unix seconds
  LinkAction action = LinkAction::kDone;
  int64_t expires = 0;  // Unix seconds
  std::string mac;      // the signature's text, which names the link once it is used
};

// Why a link does not act.
enum class LinkProblem { kAltered, kExpired };

inline constexpr std::chrono::hours kLinkLifetime{24 * 14};

// Signs and checks the one-time links of reminder mail: "thing.occurrence.action.expires.mac",
// the mac an HMAC-SHA256 of the rest under a key of its own, derived from the token key so
// that a link can never serve as a token nor a token as a link.
class ActionLinks {
 public:
  explicit ActionLinks(std::string_view token_key);

  std::string Sign(int64_t thing_id, int64_t occurrence, LinkAction action,
                   std::chrono::system_clock::time_point now) const;
  base::Result<LinkClaim, LinkProblem> Verify(std::string_view token,
                                              std::chrono::system_clock::time_point now) const;

 private:
  std::string Mac(std::string_view text) const;
  std::string key_;
};

}  // namespace cubbyhold::services::reminders
