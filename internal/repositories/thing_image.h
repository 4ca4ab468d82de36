#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/records.h"
#include "internal/models/requests.h"
#include "internal/repositories/image_table.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// The photographs of things (table thing_image). Rows are only inserted and deleted; the file a
// row names is the file store's business.
class ThingImageRepository : private ImageTable {
 public:
  explicit ThingImageRepository(std::shared_ptr<services::db::Pool> db);

  using ImageTable::BeginTx;
  using ImageTable::CommitTx;

  boost::asio::awaitable<base::Result<void>> Add(models::AddThingImageRequest request,
                                                 services::db::Tx* tx = nullptr);
  // Read records carry ThingID and leave PlaceID absent.
  using ImageTable::Get;
  // The photographs of one thing, newest first; on the transaction when one is given (the
  // deletions read what they delete under their locks).
  boost::asio::awaitable<base::Result<std::vector<models::Image>>> GetByThingID(
      int64_t thing_id, services::db::Tx* tx = nullptr);
  // The photographs of every thing kept in the place or in any place below it, newest first.
  boost::asio::awaitable<base::Result<std::vector<models::Image>>> GetByPlaceID(int64_t place_id);
  using ImageTable::Delete;
  using ImageTable::GetAll;
};

ThingImageRepository InitThingImageRepository(std::shared_ptr<services::db::Pool> db);

}  // namespace cubbyhold::repositories
