#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/reminder/interfaces.h"
#include "internal/api/v1/reminder/token_user.h"
#include "internal/dto/reminder_channels.h"
#include "internal/helpers/random.h"

namespace cubbyhold::api::v1::reminder {

// 43 letters and digits: 256 bits.
inline constexpr std::size_t kNonceLength = 43;

// POST /api/v1/reminders/webhook-secret: makes the token's user a new webhook secret, which
// signs their webhooks from now on, and shows it this once; the one before signs nothing more.
template <Auth A, UserRepository U, SecretRepository S, TestSender T>
http::Handler PostWebhookSecretHandler(const A& auth, U& users, S& secrets, const T& sender) {
  return [&auth, &users, &secrets,
          &sender](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto user = co_await TokenUser(auth, users, c);
    if (!user) co_return user.error();
    auto nonce = helpers::GenerateRandomString(kNonceLength);
    if (!nonce) co_return ServerError(nonce.error());
    if (auto put = co_await secrets.Put(*user, *nonce); !put) co_return ServerError(put.error());
    c.Json(dto::ToJsonText(dto::WebhookSecretResponse{sender.Secrets().Secret(*user, *nonce)}));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::reminder
