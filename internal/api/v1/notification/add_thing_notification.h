#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/notification/interfaces.h"
#include "internal/dto/thing_notification.h"
#include "internal/helpers/location.h"
#include "internal/mappers/thing_notification.h"
#include "internal/repositories/errors.h"

namespace cubbyhold::api::v1::notification {

// POST /api/v1/things/notifications: a thing's one reminder. A thing that has one already keeps
// it; the way to change it is PUT.
template <ThingNotificationRepository R>
http::Handler AddThingNotificationHandler(R& notifications) {
  return [&notifications](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto body = DecodeBody<dto::AddThingNotificationRequest>(c);
    if (!body) co_return body.error();
    if (auto v = dto::Validate(*body); !v.ok()) {
      WriteValidationFailure(c, v);
      co_return std::nullopt;
    }
    // The date is RFC 3339 and keeps its offset; anything else is 400 with the parser's text.
    auto request = mappers::ToAddThingNotificationRequest(*body);
    if (!request) co_return Failure(400, request.error());
    // An unknown thing or a second reminder is 400 {}.
    if (auto added = co_await notifications.Add(*request); !added) {
      const auto& e = added.error();
      if (repositories::IsFKViolationError(e) || repositories::IsDuplicateKeyError(e)) {
        co_return Status(400);
      }
      co_return ServerError(e);
    }
    // Answered as stored. The row was just written: even a missing one is a server failure.
    auto notification = co_await notifications.Get(body->ThingID);
    if (!notification) co_return ServerError(notification.error());
    helpers::ApplyLocation(c, *notification);
    c.Json(dto::ToJsonText(mappers::ToThingNotificationResponse(*notification)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::notification
