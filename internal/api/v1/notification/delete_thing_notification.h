#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/notification/interfaces.h"

namespace cubbyhold::api::v1::notification {

// DELETE /api/v1/things/notifications/:thingId: removes the reminder; the thing stays.
template <ThingNotificationRepository R>
http::Handler DeleteThingNotificationHandler(R& notifications) {
  return [&notifications](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("thingId");
    if (auto existing = co_await notifications.Get(id); !existing) {
      co_return existing.error().IsNoRows() ? Status(400) : ServerError(existing.error());
    }
    if (auto deleted = co_await notifications.Delete(id); !deleted) {
      co_return ServerError(deleted.error());
    }
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::notification
