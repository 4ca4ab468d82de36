#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/notification/interfaces.h"
#include "internal/dto/thing_notification.h"
#include "internal/helpers/location.h"
#include "internal/mappers/thing_notification.h"

namespace cubbyhold::api::v1::notification {

// GET /api/v1/things/notifications/expired: the reminders that have fallen due, the latest date
// first. Listing them changes nothing.
template <ThingNotificationRepository R>
http::Handler GetExpiredThingNotificationsHandler(R& notifications) {
  return [&notifications](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto due = co_await notifications.GetExpired();
    if (!due) co_return ServerError(due.error());
    // Nothing due is [].
    helpers::ApplyLocation(c, *due);
    dto::ThingNotificationsExtResponse response{mappers::ToThingNotificationsExtResponse(*due)};
    c.Json(dto::ToJsonText(response));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::notification
