#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/notification/interfaces.h"
#include "internal/dto/thing_notification.h"
#include "internal/helpers/location.h"
#include "internal/mappers/thing_notification.h"

namespace cubbyhold::api::v1::notification {

// PUT /api/v1/things/notifications/:thingId: moves the thing's reminder to a new date.
template <ThingNotificationRepository R>
http::Handler UpdateThingNotificationHandler(R& notifications) {
  return [&notifications](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("thingId");
    auto body = DecodeBody<dto::UpdateThingNotificationRequest>(c);
    if (!body) co_return body.error();
    if (auto v = dto::Validate(*body); !v.ok()) {
      WriteValidationFailure(c, v);
      co_return std::nullopt;
    }
    // A thing without a reminder is 400 {}, whatever the date says.
    if (auto existing = co_await notifications.Get(id); !existing) {
      co_return existing.error().IsNoRows() ? Status(400) : ServerError(existing.error());
    }
    // The date is RFC 3339 and keeps its offset; anything else is 400 with the parser's text.
    auto request = mappers::ToUpdateThingNotificationRequest(id, *body);
    if (!request) co_return Failure(400, request.error());
    if (auto updated = co_await notifications.Update(*request); !updated) {
      co_return ServerError(updated.error());
    }
    // The row was just written: even a missing one is a server failure now.
    auto notification = co_await notifications.Get(id);
    if (!notification) co_return ServerError(notification.error());
    helpers::ApplyLocation(c, *notification);
    c.Json(dto::ToJsonText(mappers::ToThingNotificationResponse(*notification)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::notification
