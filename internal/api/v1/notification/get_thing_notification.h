/*
 * Builds the handler that reads one thing's reminder by the id in the path and answers it as JSON,
 * with its times first put in the caller's zone.
 */
#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/notification/interfaces.h"
#include "internal/dto/thing_notification.h"
#include "internal/helpers/location.h"
#include "internal/mappers/thing_notification.h"

namespace cubbyhold::api::v1::notification {

// GET /api/v1/things/notifications/:thingId: the thing's reminder.
template <ThingNotificationRepository R>
http::Handler GetThingNotificationHandler(R& notifications) {
  return [&notifications](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("thingId");
    auto notification = co_await notifications.Get(id);
    if (!notification) {
      // A missing reminder is 404 here, while the delete and update handlers answer 400 for it.
      co_return notification.error().IsNoRows() ? Status(404) : ServerError(notification.error());
    }
    helpers::ApplyLocation(c, *notification);
    c.Json(dto::ToJsonText(mappers::ToThingNotificationResponse(*notification)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::notification
