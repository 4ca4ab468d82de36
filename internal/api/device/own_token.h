#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>
#include <utility>

#include "internal/api/device/interfaces.h"
#include "internal/api/frame.h"
#include "internal/models/records.h"
#include "internal/repositories/errors.h"
#include "internal/services/auth/device_session.h"

namespace cubbyhold::api::device {

// Issues the user a token and records its hash as a session's last token through `record`
// (false: the session is gone, 403). Tokens of one name issued in one second are one and the
// same, and a session's last token must tell it from the user's other sessions, so a token
// that another session holds already (the table keeps them unique) is issued anew in the next
// second; a handful of devices signing in at once takes as many seconds at worst.
template <AuthService A, class Record>
boost::asio::awaitable<base::Result<std::string, HttpError>> OwnToken(A& auth,
                                                                      const models::User& user,
                                                                      Record record) {
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    auto token = auth.GenerateToken(user);
    if (!token) co_return ServerError(token.error());
    auto recorded = co_await record(services::auth::Sha256Hex(*token));
    if (recorded) {
      if (!*recorded) co_return Status(403);
      co_return std::move(*token);
    }
    if (!repositories::IsDuplicateKeyError(recorded.error()) || attempt == kAttempts) {
      co_return ServerError(recorded.error());
    }
    const auto now =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    co_await auth.AwaitSecondAfter(models::Timestamp{.instant = now});
  }
}

}  // namespace cubbyhold::api::device
