/*
 * Builds the handler that deletes a thing's reminder. It takes the caller's name from the token
 * and reads the reminder, then keeps, deletes and records on one transaction. That transaction is
 * begun and committed through the trash object, even when the trash is switched off. Each error
 * return before CommitTx leaves the transaction uncommitted.
 */
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/notification/interfaces.h"
#include "internal/helpers/time_text.h"
#include "internal/mappers/history.h"

namespace cubbyhold::api::v1::notification {

// DELETE /api/v1/things/notifications/:thingId: removes the reminder; the thing stays. One
// transaction keeps it in the trash first (when that is on) and records the removal in the
// thing's history.
template <ThingNotificationRepository R, ReminderTrash T, HistoryRecorder H, TokenClaims A>
http::Handler DeleteThingNotificationHandler(R& notifications, T& trash, H& history, A& auth) {
  return [&notifications, &trash, &history,
          &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("thingId");
    auto by = TokenName(auth, c);
    if (!by) co_return by.error();
    // Read before the delete because the history entry below needs the old date.
    auto existing = co_await notifications.Get(id);
    if (!existing) {
      co_return existing.error().IsNoRows() ? Status(400) : ServerError(existing.error());
    }
    auto tx = co_await trash.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    if (trash.Enabled()) {
      auto kept = co_await trash.KeepReminder(id, *by, &*tx);
      // Finding no row to keep does not stop the deletion; any other error does.
      if (!kept && !kept.error().IsNoRows()) co_return ServerError(kept.error());
    }
    if (auto deleted = co_await notifications.Delete(id, &*tx); !deleted) {
      co_return ServerError(deleted.error());
    }
    const boost::json::object before{{"date", helpers::FormatRFC3339(existing->NotificationDate)}};
    auto change = mappers::ThingChange(id, "reminder_removed", before, {});
    // The name is moved only here, its last use: KeepReminder above still needs it intact.
    if (auto r = co_await history.Record(std::move(change), std::move(*by), &*tx); !r) {
      co_return ServerError(r.error());
    }
    if (auto r = co_await trash.CommitTx(&*tx); !r) co_return ServerError(r.error());
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::notification
