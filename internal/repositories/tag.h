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

// Tags (table tag): a title and a display style the service stores without reading it.
class TagRepository {
 public:
  explicit TagRepository(std::shared_ptr<services::db::Pool> db) : db_(std::move(db)) {}

  boost::asio::awaitable<base::Result<services::db::Tx>> BeginTx(
      services::db::IsolationLevel level);
  boost::asio::awaitable<base::Result<void>> CommitTx(services::db::Tx* tx);

  // Every tag, in no particular order.
  boost::asio::awaitable<base::Result<std::vector<models::Tag>>> GetAll();
  // The tags attached to the thing, in no particular order.
  boost::asio::awaitable<base::Result<std::vector<models::Tag>>> GetByThingID(int64_t thing_id);
  // The tag, or the no-rows error.
  boost::asio::awaitable<base::Result<models::Tag>> Get(int64_t id);

  // The new tag's identifier.
  boost::asio::awaitable<base::Result<int64_t>> Add(models::AddTagRequest request,
                                                    services::db::Tx* tx = nullptr);
  boost::asio::awaitable<base::Result<void>> Update(models::UpdateTagRequest request,
                                                    services::db::Tx* tx = nullptr);
  boost::asio::awaitable<base::Result<void>> Delete(int64_t id, services::db::Tx* tx = nullptr);

 private:
  std::shared_ptr<services::db::Pool> db_;
};

TagRepository InitTagRepository(std::shared_ptr<services::db::Pool> db);

}  // namespace cubbyhold::repositories
