#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "internal/api/frame.h"
#include "internal/api/v1/reminder/act.h"
#include "internal/api/v1/reminder/get_reminder.h"
#include "internal/api/v1/reminder/interfaces.h"
#include "internal/dto/reminder.h"
#include "internal/mappers/reminder.h"

namespace cubbyhold::api::v1::reminder {

// The answer of done and snooze: 404 without a reminder, 409 when another change came first,
// else {"reminder": the record as it now stands, or null when it went}.
template <ReminderRepository R>
boost::asio::awaitable<http::HandlerResult> WriteOutcome(http::Context& c, R& reminders, int64_t id,
                                                         const base::Result<ActOutcome>& outcome) {
  if (!outcome) co_return ServerError(outcome.error());
  switch (outcome->kind) {
    case ActOutcome::kGone:
      co_return HttpError{404, kNoReminder};
    case ActOutcome::kStale:
      co_return HttpError{409, "reminder: changed meanwhile; read it again"};
    case ActOutcome::kRemoved:
      c.Json(std::string(R"({"reminder":null})"));
      co_return std::nullopt;
    case ActOutcome::kMoved:
      break;
  }
  auto moved = co_await reminders.Get(id);
  if (!moved) co_return ServerError(moved.error());
  c.Json(R"({"reminder":)" + dto::ToJsonText(mappers::ToReminderResponse(c, std::move(*moved))) +
         "}");
  co_return std::nullopt;
}

}  // namespace cubbyhold::api::v1::reminder
