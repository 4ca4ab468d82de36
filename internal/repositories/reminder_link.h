#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "internal/base/result.h"
#include "internal/models/timestamp.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// What a mail link's page shows of the thing it names.
struct LinkedReminder {
  std::string Title;
  std::optional<models::Timestamp> Date;  // none: the thing has no reminder now
};

// The use of reminder mail links (reminder_link_use) and what their pages show.
class ReminderLinkRepository {
 public:
  explicit ReminderLinkRepository(std::shared_ptr<services::db::Pool> db) : db_(std::move(db)) {}

  // The thing's title and reminder date; nullopt when the thing is gone.
  boost::asio::awaitable<base::Result<std::optional<LinkedReminder>>> Lookup(int64_t thing_id);
  boost::asio::awaitable<base::Result<bool>> Used(std::string mac);
  // Records the link as used; false when it already was.
  boost::asio::awaitable<base::Result<bool>> Use(std::string mac, int64_t thing_id,
                                                 int64_t expires);

 private:
  std::shared_ptr<services::db::Pool> db_;
};

}  // namespace cubbyhold::repositories
