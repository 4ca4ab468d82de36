#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "internal/models/records.h"
#include "internal/models/requests.h"
#include "internal/models/result.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// The photographs of things (table thing_image). Rows are only inserted and deleted; the file a
// row names is the file store's business.
class ThingImageRepository {
 public:
  explicit ThingImageRepository(std::shared_ptr<services::db::Pool> db) : db_(std::move(db)) {}

  boost::asio::awaitable<models::Result<services::db::Tx>> BeginTx(
      services::db::IsolationLevel level);
  boost::asio::awaitable<models::Result<void>> CommitTx(services::db::Tx* tx);

  boost::asio::awaitable<models::Result<void>> Add(models::AddThingImageRequest request,
                                                   services::db::Tx* tx = nullptr);
  // Read records carry ThingID and leave PlaceID absent.
  boost::asio::awaitable<models::Result<models::Image>> Get(int64_t id);
  // The photographs of one thing, newest first; on the transaction when one is given (the
  // deletions read what they delete under their locks).
  boost::asio::awaitable<models::Result<std::vector<models::Image>>> GetByThingID(
      int64_t thing_id, services::db::Tx* tx = nullptr);
  // The photographs of every thing kept in the place or in any place below it, newest first.
  boost::asio::awaitable<models::Result<std::vector<models::Image>>> GetByPlaceID(int64_t place_id);
  boost::asio::awaitable<models::Result<void>> Delete(int64_t id, services::db::Tx* tx = nullptr);

 private:
  std::shared_ptr<services::db::Pool> db_;
};

ThingImageRepository InitThingImageRepository(std::shared_ptr<services::db::Pool> db);

}  // namespace cubbyhold::repositories
