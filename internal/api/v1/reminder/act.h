#pragma once

// Done and snooze, the two things a reminder's holder does to it: shared by the API's routes
// and the pages of the mail links.

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "internal/api/v1/reminder/interfaces.h"
#include "internal/helpers/location.h"
#include "internal/helpers/time_text.h"
#include "internal/mappers/history.h"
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
// clock. Two concurrent actors cannot both act: the second finds it stale. With `by` (through the
// API), the act is recorded in the thing's history as made by the user of that name, by the
// statement that writes it; an act that finds nothing to do records nothing.
template <ReminderRepository R>
boost::asio::awaitable<base::Result<ActOutcome>> Act(R& reminders, int64_t thing_id, Action action,
                                                     int64_t days,
                                                     std::optional<models::Timestamp> expected,
                                                     std::optional<std::string> by = std::nullopt) {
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
  const boost::json::object from{{"date", helpers::FormatRFC3339(reminder->Date)}};
  const char* recorded = action == Action::kDone ? "reminder_done" : "reminder_snoozed";
  if (action == Action::kDone && !reminder->Repeat) {
    base::Result<bool> removed = false;
    if (by) {
      removed = co_await reminders.Remove(thing_id, reminder->Date,
                                          mappers::ThingChange(thing_id, recorded, from, {}), *by);
    } else {
      removed = co_await reminders.Remove(thing_id, reminder->Date);
    }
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
  const boost::json::object after{{"date", helpers::FormatRFC3339(to)}};
  base::Result<bool> moved = false;
  if (by) {
    moved = co_await reminders.Move(thing_id, reminder->Date, to, series_start,
                                    mappers::ThingChange(thing_id, recorded, from, after), *by);
  } else {
    moved = co_await reminders.Move(thing_id, reminder->Date, to, series_start);
  }
  if (!moved) co_return moved.error();
  co_return ActOutcome{*moved ? ActOutcome::kMoved : ActOutcome::kStale, reminder->Date, to};
}

}  // namespace cubbyhold::api::v1::reminder
