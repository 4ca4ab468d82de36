#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/reminder_delivery.h"
#include "internal/services/mailer/mailer.h"
#include "internal/services/reminders/digest.h"
#include "internal/services/reminders/keys.h"
#include "internal/services/reminders/links.h"
#include "internal/services/webhook/webhook.h"

namespace cubbyhold::services::reminders {

// Sends reminder digests, and tests, on a user's channels: "mail" to their address, or
// "webhook " and a URL as one signed JSON POST. A result is the outcome's text: the mail
// server's reply to the message, or the webhook's status and reason; an error carries the text
// of the failure (the server's refusal, a refused address, a time-out).
class Sender {
 public:
  Sender(mailer::Service mailer, webhook::Client webhooks, std::string public_url,
         std::string_view token_key);

  bool MailEnabled() const { return mailer_.IsEnabled(); }
  const WebhookSecrets& Secrets() const { return secrets_; }
  const webhook::Client& Webhooks() const { return webhooks_; }

  // One digest of the claim's lines on the claim's channel, with Done and Snooze links when the
  // service has a public address; a mail lists the things running low after them.
  boost::asio::awaitable<base::Result<std::string>> SendDigest(
      const models::DigestClaim& claim, const std::vector<models::DigestLine>& lines,
      const std::vector<models::LowThing>& low) const;
  // A message that says it is a test, on one channel, now.
  boost::asio::awaitable<base::Result<std::string>> SendTest(
      const models::ReminderSettings& settings, const std::optional<std::string>& nonce,
      std::string_view channel) const;

 private:
  boost::asio::awaitable<base::Result<std::string>> Mail(const models::ReminderSettings& settings,
                                                         const Digest& digest) const;
  boost::asio::awaitable<base::Result<std::string>> Post(int64_t user_id,
                                                         const std::optional<std::string>& nonce,
                                                         std::string url, std::string body) const;

  mailer::Service mailer_;
  webhook::Client webhooks_;
  std::string public_url_;  // ends with "/"; empty: no links
  ActionLinks links_;
  WebhookSecrets secrets_;
};

}  // namespace cubbyhold::services::reminders
