/*
 * Looks up the token's user and answers their stored reminder settings, or default ones when
 * nothing is stored.
 */
#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/reminder/interfaces.h"
#include "internal/api/v1/reminder/token_user.h"
#include "internal/dto/reminder_settings.h"
#include "internal/mappers/reminder_settings.h"

namespace cubbyhold::api::v1::reminder {

// GET /api/v1/reminders/settings: how the token's user is told; the defaults until set.
template <Auth A, UserRepository U, DeliveryRepository D>
http::Handler GetSettingsHandler(const A& auth, U& users, D& deliveries) {
  return [&auth, &users,
          &deliveries](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto user = co_await TokenUser(auth, users, c);
    if (!user) co_return user.error();
    // Two layers to check: the Result carries a failed read, the optional inside it a user who has
    // no settings yet.
    auto settings = co_await deliveries.GetSettings(*user);
    if (!settings) co_return ServerError(settings.error());
    // The defaults are built for this answer only; reading does not store them.
    const auto stored = settings->value_or(models::ReminderSettings{});
    c.Json(dto::ToJsonText(mappers::ToReminderSettingsRecord(stored)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::reminder
