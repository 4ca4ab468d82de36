#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "internal/base/result.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// The nonces that a user's webhook secret is derived from (reminder_webhook_secret).
class ReminderWebhookSecretRepository {
 public:
  explicit ReminderWebhookSecretRepository(std::shared_ptr<services::db::Pool> db)
      : db_(std::move(db)) {}

  // Replaces the user's nonce, so the secret derived from the old one signs nothing more.
  boost::asio::awaitable<base::Result<void>> Put(int64_t user_id, std::string nonce);
  // The user's nonce; nullopt before they have made a secret.
  boost::asio::awaitable<base::Result<std::optional<std::string>>> Get(int64_t user_id);

 private:
  std::shared_ptr<services::db::Pool> db_;
};

}  // namespace cubbyhold::repositories
