#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/reminder/interfaces.h"
#include "internal/api/v1/reminder/token_user.h"

namespace cubbyhold::api::v1::reminder {

// DELETE /api/v1/reminders/calendar: revokes the token's user's feed address, which answers
// 404 from now on; 404 when they had none.
template <Auth A, UserRepository U, CalendarRepository C>
http::Handler DeleteCalendarHandler(const A& auth, U& users, C& feeds) {
  return [&auth, &users, &feeds](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto user = co_await TokenUser(auth, users, c);
    if (!user) co_return user.error();
    auto removed = co_await feeds.Remove(*user);
    if (!removed) co_return ServerError(removed.error());
    if (!*removed) co_return HttpError{404, "reminders: no calendar feed"};
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::reminder
