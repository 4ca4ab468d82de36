/*
 * Resolves the token to a user, reads that user's recent deliveries and answers them as JSON; a
 * failure at either step ends the request.
 */
#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/reminder/interfaces.h"
#include "internal/api/v1/reminder/token_user.h"
#include "internal/dto/reminder_settings.h"
#include "internal/mappers/reminder_settings.h"

namespace cubbyhold::api::v1::reminder {

// Passed to Recent as its limit, so a longer history is cut by the repository, not here.
inline constexpr int64_t kListedDeliveries = 50;

// GET /api/v1/reminders/deliveries: the token's user's last 50 deliveries with their outcome.
template <Auth A, UserRepository U, DeliveryRepository D>
http::Handler GetDeliveriesHandler(const A& auth, U& users, D& deliveries) {
  // The collaborators are captured by reference and must outlive the returned handler.
  return [&auth, &users,
          &deliveries](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto user = co_await TokenUser(auth, users, c);
    if (!user) co_return user.error();
    auto list = co_await deliveries.Recent(*user, kListedDeliveries);
    if (!list) co_return ServerError(list.error());
    c.Json(dto::ToJsonText(mappers::ToDeliveryRecords(c, std::move(*list))));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::reminder
