#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/reminder/interfaces.h"
#include "internal/api/v1/reminder/token_user.h"
#include "internal/dto/reminder_settings.h"
#include "internal/mappers/reminder_settings.h"

namespace cubbyhold::api::v1::reminder {

// PUT /api/v1/reminders/settings: replaces how the token's user is told (absent members take
// their defaults). Bad input is 400 naming the field, and nothing is stored; a webhook whose
// host does not resolve, or resolves only to addresses webhooks may not reach, is bad input.
template <Auth A, UserRepository U, DeliveryRepository D, WebhookCheck W>
http::Handler PutSettingsHandler(const A& auth, U& users, D& deliveries, const W& webhooks) {
  return [&auth, &users, &deliveries,
          &webhooks](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto user = co_await TokenUser(auth, users, c);
    if (!user) co_return user.error();
    auto body = DecodeBody<dto::ReminderSettingsRecord>(c);
    if (!body) co_return body.error();
    auto settings = mappers::ToReminderSettings(*user, *body);
    if (!settings) co_return Failure(400, settings.error());
    for (const auto& url : settings->Webhooks) {
      if (auto reachable = co_await webhooks.Check(url); !reachable) {
        co_return HttpError{400, "webhooks: " + reachable.error().message};
      }
    }
    if (auto put = co_await deliveries.PutSettings(*settings); !put) {
      co_return ServerError(put.error());
    }
    c.Json(dto::ToJsonText(mappers::ToReminderSettingsRecord(*settings)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::reminder
