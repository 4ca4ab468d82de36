#pragma once

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/reminder/act.h"
#include "internal/api/v1/reminder/get_reminder.h"
#include "internal/api/v1/reminder/interfaces.h"
#include "internal/api/v1/reminder/write_outcome.h"

namespace cubbyhold::api::v1::reminder {

// POST /api/v1/things/:thingId/reminder/done: without a repeat the reminder goes; with one it
// moves to its next date. {"reminder": the moved record, or null when it went}. The thing's
// history records it.
template <ReminderRepository R, Auth A>
http::Handler DoneReminderHandler(R& reminders, A& auth) {
  return [&reminders, &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("thingId");
    auto by = TokenName(auth, c);
    if (!by) co_return by.error();
    auto outcome = co_await Act(reminders, id, Action::kDone, 0, std::nullopt, std::move(*by));
    co_return co_await WriteOutcome(c, reminders, id, outcome);
  };
}

}  // namespace cubbyhold::api::v1::reminder
