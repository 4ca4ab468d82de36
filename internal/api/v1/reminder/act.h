#pragma once

// Done and snooze, the two things a reminder's holder does to it: shared by the API's routes
// and the pages of the mail links.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>

#include "internal/api/v1/reminder/interfaces.h"
#include "internal/helpers/location.h"
#include "internal/services/reminders/recurrence.h"

namespace cubbyhold::api::v1::reminder {

enum class Action { kDone, kSnooze };

struct ActOutcome {
  enum Kind { kGone, kStale, kRemoved, kMoved } kind = kGone;
  models::Timestamp from;  // for kRemoved and kMoved: the date acted on
  models::Timestamp to;    // for kMoved: the new date
};

// Acts on the reminder as it stands, or, with `expected`, only while its date is still that
// (so a link to one occurrence cannot act on the next). A done reminder without a repeat is
// removed; with one, it moves to its next date; a snooze moves it by `days` days of its wall
// clock. Two concurrent actors cannot both act: the second finds it stale. The write goes on tx
// when given.
template <ReminderRepository R>
boost::asio::awaitable<base::Result<ActOutcome>> Act(R& reminders, int64_t thing_id, Action action,
                                                     int64_t days,
                                                     std::optional<models::Timestamp> expected,
                                                     services::db::Tx* tx = nullptr) {
  auto reminder = co_await reminders.Get(thing_id);
  if (!reminder) {
    if (reminder.error().IsNoRows()) co_return ActOutcome{ActOutcome::kGone};
    co_return reminder.error();
  }
  if (expected && expected->instant != reminder->Date.instant) {
    co_return ActOutcome{ActOutcome::kStale};
  }
  const auto zone = helpers::FindZone(reminder->Zone).value_or(nullptr);
  const auto current = std::chrono::floor<std::chrono::seconds>(reminder->Date.instant);
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  if (action == Action::kDone && !reminder->Repeat) {
    auto removed = co_await reminders.Remove(thing_id, reminder->Date, tx);
    if (!removed) co_return removed.error();
    co_return ActOutcome{*removed ? ActOutcome::kRemoved : ActOutcome::kStale, reminder->Date, {}};
  }
  models::Timestamp to;
  std::optional<models::Timestamp> series_start;
  if (action == Action::kDone) {
    to.instant = services::reminders::NextOccurrence(zone, *reminder->Repeat, current, now);
    // Counted from done, the next step counts from the new date.
    if (reminder->Repeat->from == models::RepeatFrom::kDone) series_start = to;
  } else {
    to.instant = services::reminders::AddLocal(zone, current, models::RepeatUnit::kDay, days);
  }
  auto moved = co_await reminders.Move(thing_id, reminder->Date, to, series_start, tx);
  if (!moved) co_return moved.error();
  co_return ActOutcome{*moved ? ActOutcome::kMoved : ActOutcome::kStale, reminder->Date, to};
}

}  // namespace cubbyhold::api::v1::reminder
