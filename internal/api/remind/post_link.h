/*
 * Carries out the action a reminder link names once its button is pressed. Inspect turns the token
 * into a state, WriteRefusal answers a state that cannot act, Act changes the reminder, then
 * links.Use takes the claim and WritePage tells the outcome. The signer is moved into the handler,
 * but links and reminders are held by reference and must outlive it.
 */
#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/remind/interfaces.h"
#include "internal/api/remind/page.h"
#include "internal/api/v1/reminder/act.h"

namespace cubbyhold::api::remind {

inline constexpr int64_t kSnoozeDays = 7;

// POST /remind/:token: the button's press. The reminder acts only while it still stands on the
// occurrence the link names, so two presses (or two links) cannot both act.
template <LinkRepository L, v1::reminder::ReminderRepository R>
http::Handler PostLinkHandler(services::reminders::ActionLinks signer, L& links, R& reminders) {
  return [signer = std::move(signer), &links,
          &reminders](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto state = co_await Inspect(signer, links, c.Param("token"));
    if (!state) co_return ServerError(state.error());
    if (WriteRefusal(c, *state)) co_return std::nullopt;
    const auto& claim = state->claim;
    const bool done = claim.action == services::reminders::LinkAction::kDone;
    models::Timestamp expected;
    // The claim keeps its occurrence as whole Unix seconds: 86400 becomes 1970-01-02 00:00 UTC.
    expected.instant = std::chrono::sys_seconds(std::chrono::seconds(claim.occurrence));
    auto acted = co_await v1::reminder::Act(
        reminders, claim.thing_id,
        done ? v1::reminder::Action::kDone : v1::reminder::Action::kSnooze, kSnoozeDays, expected);
    if (!acted) co_return ServerError(acted.error());
    using Outcome = v1::reminder::ActOutcome;
    // The reminder may have changed since Inspect looked, so Act's own answer decides; both kinds
    // are shown as a stale link.
    if (acted->kind == Outcome::kGone || acted->kind == Outcome::kStale) {
      WriteRefusal(c, LinkState{LinkState::kStale});
      co_return std::nullopt;
    }
    // Comes after Act, so a press that failed or was stale never reaches it.
    if (auto used = co_await links.Use(claim.mac, claim.thing_id, claim.expires); !used) {
      co_return ServerError(used.error());
    }
    WritePage(
        c, 200, state->title,
        done ? (acted->kind == Outcome::kRemoved ? "Done. The reminder is removed."
                                                 : "Done. The reminder moved to its next date.")
             : "Snoozed for a week.");
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::remind
