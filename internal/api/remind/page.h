#pragma once

// The page of a reminder mail link: what the link names and whether it can still act, written
// as one small HTML page that needs no sign-in, no script and nothing from elsewhere.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>
#include <string_view>

#include "internal/api/remind/interfaces.h"
#include "internal/base/text.h"
#include "internal/http/context.h"
#include "internal/services/reminders/digest.h"
#include "internal/services/reminders/links.h"

namespace cubbyhold::api::remind {

// Where a link stands: the first that holds of altered, expired, used, stale (the reminder was
// done, moved or removed since the mail), else ready to act.
struct LinkState {
  enum Kind { kAltered, kUsed, kExpired, kStale, kReady } kind = kAltered;
  services::reminders::LinkClaim claim;
  std::string title;
};

template <LinkRepository L>
boost::asio::awaitable<base::Result<LinkState>> Inspect(
    const services::reminders::ActionLinks& signer, L& links, std::string_view token) {
  auto claim = signer.Verify(token, std::chrono::system_clock::now());
  if (!claim) {
    const bool expired = claim.error() == services::reminders::LinkProblem::kExpired;
    co_return LinkState{expired ? LinkState::kExpired : LinkState::kAltered};
  }
  LinkState state{LinkState::kReady, *claim};
  auto used = co_await links.Used(claim->mac);
  if (!used) co_return used.error();
  if (*used) {
    state.kind = LinkState::kUsed;
    co_return state;
  }
  auto found = co_await links.Lookup(claim->thing_id);
  if (!found) co_return found.error();
  if (*found) state.title = (*found)->Title;
  const auto date = *found && (*found)->Date
                        ? std::chrono::floor<std::chrono::seconds>((*found)->Date->instant)
                              .time_since_epoch()
                              .count()
                        : -1;
  if (date != claim->occurrence) state.kind = LinkState::kStale;
  co_return state;
}

// The page itself; `form` holds the one button, or is empty.
inline void WritePage(http::Context& c, int status, std::string_view heading, std::string_view text,
                      std::string_view form = {}) {
  c.status = status;
  c.content_type = "text/html; charset=utf-8";
  c.body =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Cubbyhold</title></head>\n<body>\n<h1>" +
      base::HtmlEscape(heading) + "</h1>\n<p>" + base::HtmlEscape(text) + "</p>\n" +
      std::string(form) + "</body></html>\n";
  // The address holds the link's token: no other site may learn it, nor frame the button.
  c.SetHeader("X-Content-Type-Options", "nosniff");
  c.SetHeader("Content-Security-Policy",
              "default-src 'none'; form-action 'self'; frame-ancestors 'none'");
  c.SetHeader("Referrer-Policy", "no-referrer");
  c.SetHeader("Cache-Control", "no-store");
}

// The page of a link that cannot act, saying why; false when the link is ready.
inline bool WriteRefusal(http::Context& c, const LinkState& state) {
  switch (state.kind) {
    case LinkState::kAltered:
      WritePage(c, 400, "This link is not valid",
                "It was altered or cut short. Open the link from the mail again, whole.");
      return true;
    case LinkState::kUsed:
      WritePage(c, 410, "This link was already used",
                "Each link acts once. Open Cubbyhold to see the reminder as it is now.");
      return true;
    case LinkState::kExpired:
      WritePage(c, 410, "This link has expired",
                "Links work for 14 days. Open Cubbyhold to act on the reminder.");
      return true;
    case LinkState::kStale:
      WritePage(c, 409, "This reminder has changed",
                "It was done, moved or removed since the mail was sent, so this link no longer "
                "applies.");
      return true;
    case LinkState::kReady:
      return false;
  }
  return false;
}

inline std::string_view ActionName(services::reminders::LinkAction action) {
  return action == services::reminders::LinkAction::kDone ? "Mark as done" : "Snooze a week";
}

}  // namespace cubbyhold::api::remind
