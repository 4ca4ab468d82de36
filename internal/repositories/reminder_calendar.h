#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "internal/base/result.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// The users' secret calendar feed addresses (reminder_calendar), each kept as its token's hash.
class ReminderCalendarRepository {
 public:
  explicit ReminderCalendarRepository(std::shared_ptr<services::db::Pool> db)
      : db_(std::move(db)) {}

  // Makes the hash the user's one feed token, replacing any before it.
  boost::asio::awaitable<base::Result<void>> Put(int64_t user_id, std::string token_hash);
  // Revokes the user's feed; false when they had none.
  boost::asio::awaitable<base::Result<bool>> Remove(int64_t user_id);
  // Whether a feed token with this hash stands.
  boost::asio::awaitable<base::Result<bool>> Exists(std::string token_hash);

 private:
  std::shared_ptr<services::db::Pool> db_;
};

}  // namespace cubbyhold::repositories
