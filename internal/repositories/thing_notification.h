#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/records.h"
#include "internal/models/requests.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// The reminder dates of things (table thing_notification, at most one row per thing, keyed by
// the thing's id). It begins no transactions of its own: its writes join one begun through
// another repository.
class ThingNotificationRepository {
 public:
  explicit ThingNotificationRepository(std::shared_ptr<services::db::Pool> db)
      : db_(std::move(db)) {}

  // The thing's reminder, or the no-rows error.
  boost::asio::awaitable<base::Result<models::ThingNotification>> Get(int64_t thing_id);
  // The reminders dated before the start of the statement's transaction, with the titles of
  // their thing and place, the latest date first.
  boost::asio::awaitable<base::Result<std::vector<models::ExtThingNotification>>> GetExpired();
  // The same as rows: thing_id, notification_date, created_at, updated_at, thing title, place
  // id, place title.
  boost::asio::awaitable<base::Result<services::db::Rows>> GetExpiredRows();

  // Fails with the database's foreign-key violation for an unknown thing and its unique
  // violation for a thing that already has a reminder.
  boost::asio::awaitable<base::Result<void>> Add(models::AddThingNotificationRequest request,
                                                 services::db::Tx* tx = nullptr);
  boost::asio::awaitable<base::Result<void>> Update(models::UpdateThingNotificationRequest request,
                                                    services::db::Tx* tx = nullptr);
  boost::asio::awaitable<base::Result<void>> Delete(int64_t thing_id,
                                                    services::db::Tx* tx = nullptr);

 private:
  std::shared_ptr<services::db::Pool> db_;
};

ThingNotificationRepository InitThingNotificationRepository(std::shared_ptr<services::db::Pool> db);

}  // namespace cubbyhold::repositories
