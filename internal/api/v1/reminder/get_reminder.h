/*
 * Answers one thing's reminder as JSON, and holds the text for a missing reminder that the delete
 * handler answers with too.
 */
#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/reminder/interfaces.h"
#include "internal/dto/reminder.h"
#include "internal/mappers/reminder.h"

namespace cubbyhold::api::v1::reminder {

inline constexpr const char* kNoReminder = "reminder: the thing has no reminder";

// GET /api/v1/things/:thingId/reminder: the date, note and repeat in one record.
template <ReminderRepository R>
http::Handler GetReminderHandler(R& reminders) {
  return [&reminders](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("thingId");
    auto reminder = co_await reminders.Get(id);
    if (!reminder) {
      // Only a missing row becomes 404; other repository errors go through ServerError, so a
      // database failure isn't reported as an absent reminder.
      if (reminder.error().IsNoRows()) co_return HttpError{404, kNoReminder};
      co_return ServerError(reminder.error());
    }
    c.Json(dto::ToJsonText(mappers::ToReminderResponse(c, std::move(*reminder))));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::reminder
