#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "internal/api/frame.h"
#include "internal/api/v1/reminder/interfaces.h"
#include "internal/api/v1/reminder/token_user.h"
#include "internal/dto/reminder_channels.h"
#include "internal/helpers/random.h"
#include "internal/services/reminders/keys.h"

namespace cubbyhold::api::v1::reminder {

// 43 letters and digits: 256 bits.
inline constexpr std::size_t kFeedTokenLength = 43;

// POST /api/v1/reminders/calendar: makes the token's user a new secret calendar feed address
// and answers it; the address before it stops working. Only the token's hash is kept, so the
// address can be shown only now.
template <Auth A, UserRepository U, CalendarRepository C>
http::Handler PostCalendarHandler(const A& auth, U& users, C& feeds, std::string public_url) {
  if (!public_url.empty() && !public_url.ends_with('/')) public_url += '/';
  return [&auth, &users, &feeds,
          public_url](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto user = co_await TokenUser(auth, users, c);
    if (!user) co_return user.error();
    auto token = helpers::GenerateRandomString(kFeedTokenLength);
    if (!token) co_return ServerError(token.error());
    const std::string hash = services::reminders::Hex(services::reminders::Sha256(*token));
    if (auto put = co_await feeds.Put(*user, hash); !put) co_return ServerError(put.error());
    const std::string file = "calendar/" + *token + ".ics";
    c.Json(dto::ToJsonText(
        dto::CalendarFeedResponse{"/" + file, public_url.empty() ? "" : public_url + file}));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::reminder
