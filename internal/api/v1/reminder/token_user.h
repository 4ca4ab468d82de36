#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>

#include "internal/api/frame.h"
#include "internal/api/v1/reminder/interfaces.h"

namespace cubbyhold::api::v1::reminder {

// The id of the user the request's token names; a token whose user is gone is 404.
template <Auth A, UserRepository U>
boost::asio::awaitable<base::Result<int64_t, HttpError>> TokenUser(const A& auth, U& users,
                                                                   const http::Context& c) {
  auto name = TokenName(auth, c);
  if (!name) co_return name.error();
  auto user = co_await users.Get(*name);
  if (!user) {
    if (user.error().IsNoRows()) co_return HttpError{404, "reminders: no user named " + *name};
    co_return ServerError(user.error());
  }
  co_return user->ID;
}

}  // namespace cubbyhold::api::v1::reminder
