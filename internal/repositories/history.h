#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/history.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// The history of changes (table history): one insert per change, on the change's transaction.
class HistoryRepository {
 public:
  explicit HistoryRepository(std::shared_ptr<services::db::Pool> db) : db_(std::move(db)) {}

  boost::asio::awaitable<base::Result<services::db::Tx>> BeginTx(
      services::db::IsolationLevel level);
  boost::asio::awaitable<base::Result<void>> CommitTx(services::db::Tx* tx);

  // Records the change as made by the user of that name, now, on tx.
  boost::asio::awaitable<base::Result<void>> Record(models::Change change, std::string user,
                                                    services::db::Tx* tx);

  // The thing's or the place's entries, the newest first.
  boost::asio::awaitable<base::Result<std::vector<models::HistoryEntry>>> ForThing(
      int64_t thing_id, models::HistoryPage page);
  boost::asio::awaitable<base::Result<std::vector<models::HistoryEntry>>> ForPlace(
      int64_t place_id, models::HistoryPage page);

 private:
  std::shared_ptr<services::db::Pool> db_;
};

}  // namespace cubbyhold::repositories
