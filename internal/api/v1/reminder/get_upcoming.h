/*
 * Turns the days parameter into an end instant, fetches the reminder rows up to it and writes them
 * straight to JSON text.
 */
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>

#include "internal/api/frame.h"
#include "internal/api/v1/reminder/interfaces.h"
#include "internal/api/v1/reminder/query.h"
#include "internal/base/parse_int.h"
#include "internal/mappers/list_rows.h"

namespace cubbyhold::api::v1::reminder {

inline constexpr int64_t kDefaultUpcomingDays = 30;
inline constexpr int64_t kMostUpcomingDays = 366;

// GET /api/v1/reminders/upcoming?days=N (0..366, default 30): the reminders due within N days,
// overdue ones first, each list by date, written from the rows themselves.
template <ReminderRepository R>
http::Handler GetUpcomingHandler(R& reminders) {
  return [&reminders](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    int64_t days = kDefaultUpcomingDays;
    // An absent parameter and an empty one ("days=") both keep the default of 30.
    if (auto text = QueryValue(c.Target(), "days"); text && !text->empty()) {
      auto parsed = base::ParseDecimalInt(*text);
      // Both ends are allowed: 0 and 366 pass, while -1, 367 and text that doesn't parse get 400.
      if (!parsed || *parsed < 0 || *parsed > kMostUpcomingDays) {
        co_return HttpError{400, "days: must be from 0 to 366"};
      }
      days = *parsed;
    }
    models::Timestamp until;
    // Counts whole 24-hour days from this moment, not to the end of a calendar day: days=7 ends
    // 168 hours from now. The cast is explicit because the system clock may tick finer than
    // microseconds.
    until.instant = std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now() + std::chrono::days(days));
    auto list = co_await reminders.UpcomingRows(until);
    if (!list) co_return ServerError(list.error());
    mappers::RowTimes times(c);
    auto text = mappers::UpcomingText(*list, times);
    if (!text) co_return ServerError(text.error());
    c.Json(std::move(*text));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::reminder
