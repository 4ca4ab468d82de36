/*
 * Deletes a thing's reminder in steps that share one transaction: an optional copy to the trash,
 * the removal, the history record and the commit. The reminder is read before the transaction
 * opens, and a step that fails returns before the commit is reached.
 */
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/reminder/get_reminder.h"
#include "internal/api/v1/reminder/interfaces.h"
#include "internal/helpers/time_text.h"
#include "internal/mappers/history.h"

namespace cubbyhold::api::v1::reminder {

// DELETE /api/v1/things/:thingId/reminder: the date with its note and repeat; the thing stays.
// One transaction keeps them in the trash first (when that is on) and records the removal in
// the thing's history.
template <ReminderRepository R, ReminderHistory H, ReminderTrash T, Auth A>
http::Handler DeleteReminderHandler(R& reminders, H& history, T& trash, A& auth) {
  return [&reminders, &history, &trash,
          &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("thingId");
    auto by = TokenName(auth, c);
    if (!by) co_return by.error();
    // Read first because the history record needs the date and note after the row is gone.
    auto stored = co_await reminders.Get(id);
    if (!stored) {
      co_return stored.error().IsNoRows() ? HttpError{404, kNoReminder}
                                          : ServerError(stored.error());
    }
    auto tx = co_await history.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    if (trash.Enabled()) {
      auto kept = co_await trash.KeepReminder(id, *by, &*tx);
      // The reminder can vanish between the read above and this step; that answers the same 404 as
      // one that was missing from the start.
      if (!kept && kept.error().IsNoRows()) co_return HttpError{404, kNoReminder};
      if (!kept) co_return ServerError(kept.error());
    }
    // No date is passed, whereas Act passes the date it read and reports a false result as stale.
    auto removed = co_await reminders.Remove(id, std::nullopt, &*tx);
    if (!removed) co_return ServerError(removed.error());
    if (!*removed) co_return HttpError{404, kNoReminder};
    const boost::json::object before{{"date", helpers::FormatRFC3339(stored->Date)},
                                     {"note", stored->Note}};
    auto change = mappers::ThingChange(id, "reminder_removed", before, {});
    // The name is moved only here, its last use; KeepReminder above still needed it.
    if (auto r = co_await history.Record(std::move(change), std::move(*by), &*tx); !r) {
      co_return ServerError(r.error());
    }
    if (auto r = co_await history.CommitTx(&*tx); !r) co_return ServerError(r.error());
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::reminder
