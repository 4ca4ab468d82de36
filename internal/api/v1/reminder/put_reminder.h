#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/reminder/get_reminder.h"
#include "internal/api/v1/reminder/interfaces.h"
#include "internal/dto/reminder.h"
#include "internal/mappers/reminder.h"
#include "internal/repositories/errors.h"

namespace cubbyhold::api::v1::reminder {

// PUT /api/v1/things/:thingId/reminder: creates or replaces the date, note and repeat. The
// repeat counts on the wall clock of the request's Timezone header.
template <ReminderRepository R>
http::Handler PutReminderHandler(R& reminders) {
  return [&reminders](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("thingId");
    auto body = DecodeBody<dto::PutReminderRequest>(c);
    if (!body) co_return body.error();
    auto reminder = mappers::ToReminder(id, *body, mappers::RequestZoneName(c));
    if (!reminder) co_return Failure(400, reminder.error());
    if (auto put = co_await reminders.Put(std::move(*reminder)); !put) {
      if (repositories::IsFKViolationError(put.error())) {
        co_return HttpError{404, "reminder: no such thing"};
      }
      co_return ServerError(put.error());
    }
    auto stored = co_await reminders.Get(id);
    if (!stored) co_return ServerError(stored.error());
    c.Json(dto::ToJsonText(mappers::ToReminderResponse(c, std::move(*stored))));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::reminder
