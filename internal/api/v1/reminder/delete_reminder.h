#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/reminder/get_reminder.h"
#include "internal/api/v1/reminder/interfaces.h"

namespace cubbyhold::api::v1::reminder {

// DELETE /api/v1/things/:thingId/reminder: the date with its note and repeat; the thing stays.
template <ReminderRepository R>
http::Handler DeleteReminderHandler(R& reminders) {
  return [&reminders](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("thingId");
    auto removed = co_await reminders.Remove(id, std::nullopt);
    if (!removed) co_return ServerError(removed.error());
    if (!*removed) co_return HttpError{404, kNoReminder};
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::reminder
