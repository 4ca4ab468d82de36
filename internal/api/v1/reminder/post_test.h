#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "internal/api/frame.h"
#include "internal/api/v1/reminder/interfaces.h"
#include "internal/api/v1/reminder/token_user.h"
#include "internal/dto/reminder_channels.h"

namespace cubbyhold::api::v1::reminder {

// POST /api/v1/reminders/test: sends a test on each of the token's user's channels now (mail
// when they have an address, then each webhook in turn) and answers each one's outcome as the
// other side gave it: the mail server's reply or the webhook's status and reason, or the text
// of the failure. Nothing is recorded among the deliveries.
template <Auth A, UserRepository U, DeliveryRepository D, SecretRepository S, TestSender T>
http::Handler PostTestHandler(const A& auth, U& users, D& deliveries, S& secrets, const T& sender) {
  return [&auth, &users, &deliveries, &secrets,
          &sender](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto user = co_await TokenUser(auth, users, c);
    if (!user) co_return user.error();
    auto stored = co_await deliveries.GetSettings(*user);
    if (!stored) co_return ServerError(stored.error());
    const auto settings = stored->value_or(models::ReminderSettings{*user});
    auto nonce = co_await secrets.Get(*user);
    if (!nonce) co_return ServerError(nonce.error());
    std::vector<std::string> channels;
    if (!settings.Email.empty()) channels.emplace_back("mail");
    for (const auto& url : settings.Webhooks) channels.push_back("webhook " + url);
    std::vector<dto::TestOutcomeResponse> results;
    for (auto& channel : channels) {
      auto sent = co_await sender.SendTest(settings, *nonce, channel);
      results.push_back({std::move(channel), sent.ok(), sent ? *sent : sent.error().message});
    }
    c.Json(dto::ToJsonText(results));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::reminder
