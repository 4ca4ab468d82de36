#pragma once

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/reminder/act.h"
#include "internal/api/v1/reminder/interfaces.h"
#include "internal/api/v1/reminder/write_outcome.h"
#include "internal/dto/reminder.h"

namespace cubbyhold::api::v1::reminder {

inline constexpr int64_t kMostSnoozeDays = 365;

// POST /api/v1/things/:thingId/reminder/snooze {"days": 1..365}: the date moves by that many
// days of its wall clock. {"reminder": the moved record}. The thing's history records it.
template <ReminderRepository R, Auth A>
http::Handler SnoozeReminderHandler(R& reminders, A& auth) {
  return [&reminders, &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("thingId");
    auto body = DecodeBody<dto::SnoozeReminderRequest>(c);
    if (!body) co_return body.error();
    if (body->Days < 1 || body->Days > kMostSnoozeDays) {
      co_return HttpError{400, "days: must be from 1 to 365"};
    }
    auto by = TokenName(auth, c);
    if (!by) co_return by.error();
    auto outcome =
        co_await Act(reminders, id, Action::kSnooze, body->Days, std::nullopt, std::move(*by));
    co_return co_await WriteOutcome(c, reminders, id, outcome);
  };
}

}  // namespace cubbyhold::api::v1::reminder
