#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/reminder_delivery.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// Who is told of due reminders (reminder_settings), the deliveries (reminder_delivery) and the
// claimed work that senders lock (reminder_claim). The three tables change together: a
// delivery is enqueued with its claim row, and sent and recorded under that row's lock.
class ReminderDeliveryRepository {
 public:
  explicit ReminderDeliveryRepository(std::shared_ptr<services::db::Pool> db)
      : db_(std::move(db)) {}

  // The user's settings; nullopt when they have set none.
  boost::asio::awaitable<base::Result<std::optional<models::ReminderSettings>>> GetSettings(
      int64_t user_id);
  boost::asio::awaitable<base::Result<void>> PutSettings(models::ReminderSettings settings);

  // Records a pending delivery for every occurrence that has fallen due for a user's channel
  // (mail and webhooks only when they are on) and has none yet; the unique key keeps a second
  // instance from adding it again. The number added.
  boost::asio::awaitable<base::Result<int64_t>> Enqueue(bool mail, bool webhooks);
  // Pending deliveries, due now or waiting for a retry.
  boost::asio::awaitable<base::Result<int64_t>> Backlog();

  // Locks one user's channel with deliveries due, skipping those other senders hold, and reads
  // its lines (at most `most`, oldest first); nullopt when nothing is left to claim.
  boost::asio::awaitable<base::Result<std::optional<models::DigestClaim>>> Claim(
      services::db::Tx* tx, int64_t most);
  // The outcome of one attempt for the given deliveries: sent, or failed with the text, which
  // leaves them pending for the next retry (after 1, 5, then 30 minutes) until the fourth
  // attempt fails them for good.
  boost::asio::awaitable<base::Result<void>> Record(services::db::Tx* tx, std::vector<int64_t> ids,
                                                    bool sent, std::string outcome);
  // Deliveries whose reminder was done, moved or deleted before they were sent.
  boost::asio::awaitable<base::Result<void>> Drop(services::db::Tx* tx, std::vector<int64_t> ids);

  // The user's latest deliveries, newest first.
  boost::asio::awaitable<base::Result<std::vector<models::DeliveryRecord>>> Recent(int64_t user_id,
                                                                                   int64_t most);

 private:
  std::shared_ptr<services::db::Pool> db_;
};

}  // namespace cubbyhold::repositories
