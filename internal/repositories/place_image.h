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

// The photographs of places (table place_image). Rows are only inserted and deleted; the file a
// row names is the file store's business.
class PlaceImageRepository : private ImageTable {
 public:
  explicit PlaceImageRepository(std::shared_ptr<services::db::Pool> db);

  using ImageTable::BeginTx;
  using ImageTable::CommitTx;

  boost::asio::awaitable<base::Result<void>> Add(models::AddPlaceImageRequest request,
                                                 services::db::Tx* tx = nullptr);
  // Read records carry PlaceID and leave ThingID absent.
  using ImageTable::Get;
  // The photographs of the place and of every place below it, newest first; on the transaction
  // when one is given (the deletion of a place reads what it deletes under its locks).
  boost::asio::awaitable<base::Result<std::vector<models::Image>>> GetByPlaceID(
      int64_t place_id, services::db::Tx* tx = nullptr);
  using ImageTable::Delete;
  using ImageTable::GetAll;
};

PlaceImageRepository InitPlaceImageRepository(std::shared_ptr<services::db::Pool> db);

}  // namespace cubbyhold::repositories
