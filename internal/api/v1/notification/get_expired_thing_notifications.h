#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/notification/interfaces.h"
#include "internal/mappers/list_rows.h"

namespace cubbyhold::api::v1::notification {

// GET /api/v1/things/notifications/expired: the reminders that have fallen due, the latest date
// first, written from the rows themselves. Listing them changes nothing.
template <ThingNotificationRepository R>
http::Handler GetExpiredThingNotificationsHandler(R& notifications) {
  return [&notifications](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto due = co_await notifications.GetExpiredRows();
    if (!due) co_return ServerError(due.error());
    // Nothing due is [], in the caller's zone.
    mappers::RowTimes times(c);
    auto text = mappers::DueThingsText(*due, times);
    if (!text) co_return ServerError(text.error());
    c.Json(std::move(*text));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::notification
