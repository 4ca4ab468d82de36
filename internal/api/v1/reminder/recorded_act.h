#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "internal/api/v1/reminder/act.h"
#include "internal/api/v1/reminder/interfaces.h"
#include "internal/helpers/time_text.h"
#include "internal/mappers/history.h"

namespace cubbyhold::api::v1::reminder {

// Done or snooze through the API: the act and its entry in the thing's history, by the user of
// that name, on one transaction. An act that finds nothing to do records nothing.
template <ReminderRepository R, ReminderHistory H>
boost::asio::awaitable<base::Result<ActOutcome>> RecordedAct(R& reminders, H& history,
                                                             std::string by, int64_t thing_id,
                                                             Action action, int64_t days) {
  auto tx = co_await history.BeginTx(services::db::IsolationLevel::kReadCommitted);
  if (!tx) co_return tx.error();
  auto outcome = co_await Act(reminders, thing_id, action, days, std::nullopt, &*tx);
  if (!outcome) co_return outcome;
  if (outcome->kind == ActOutcome::kRemoved || outcome->kind == ActOutcome::kMoved) {
    const boost::json::object from{{"date", helpers::FormatRFC3339(outcome->from)}};
    boost::json::object to;
    if (outcome->kind == ActOutcome::kMoved) to["date"] = helpers::FormatRFC3339(outcome->to);
    auto change = mappers::ThingChange(
        thing_id, action == Action::kDone ? "reminder_done" : "reminder_snoozed", from, to);
    if (auto r = co_await history.Record(std::move(change), std::move(by), &*tx); !r) {
      co_return r.error();
    }
  }
  if (auto r = co_await history.CommitTx(&*tx); !r) co_return r.error();
  co_return outcome;
}

}  // namespace cubbyhold::api::v1::reminder
