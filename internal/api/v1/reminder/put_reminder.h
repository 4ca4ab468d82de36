#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/reminder/get_reminder.h"
#include "internal/api/v1/reminder/interfaces.h"
#include "internal/dto/reminder.h"
#include "internal/helpers/time_text.h"
#include "internal/mappers/history.h"
#include "internal/mappers/reminder.h"
#include "internal/repositories/errors.h"

namespace cubbyhold::api::v1::reminder {

// PUT /api/v1/things/:thingId/reminder: creates or replaces the date, note and repeat. The
// repeat counts on the wall clock of the request's Timezone header. The thing's history records
// the date and note before and after, written by the same statement.
template <ReminderRepository R, Auth A>
http::Handler PutReminderHandler(R& reminders, A& auth) {
  return [&reminders, &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("thingId");
    auto body = DecodeBody<dto::PutReminderRequest>(c);
    if (!body) co_return body.error();
    auto reminder = mappers::ToReminder(id, *body, mappers::RequestZoneName(c));
    if (!reminder) co_return Failure(400, reminder.error());
    auto by = TokenName(auth, c);
    if (!by) co_return by.error();
    boost::json::object before;
    if (auto old = co_await reminders.Get(id); old) {
      before = {{"date", helpers::FormatRFC3339(old->Date)}, {"note", old->Note}};
    } else if (!old.error().IsNoRows()) {
      co_return ServerError(old.error());
    }
    const boost::json::object after{{"date", helpers::FormatRFC3339(reminder->Date)},
                                    {"note", reminder->Note}};
    // The answer is the reminder as the statement wrote it.
    auto stored = co_await reminders.Put(std::move(*reminder),
                                         mappers::ThingChange(id, "reminder_set", before, after),
                                         std::move(*by));
    if (!stored) {
      if (repositories::IsFKViolationError(stored.error())) {
        co_return HttpError{404, "reminder: no such thing"};
      }
      co_return ServerError(stored.error());
    }
    c.Json(dto::ToJsonText(mappers::ToReminderResponse(c, std::move(*stored))));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::reminder
