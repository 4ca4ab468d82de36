#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/document.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// The documents of things and places (table document). The files the rows name are the
// document store's business.
class DocumentRepository {
 public:
  explicit DocumentRepository(std::shared_ptr<services::db::Pool> db) : db_(std::move(db)) {}

  boost::asio::awaitable<base::Result<services::db::Tx>> BeginTx(
      services::db::IsolationLevel level);
  boost::asio::awaitable<base::Result<void>> CommitTx(services::db::Tx* tx);

  // Inserts the row and answers its id; a thing or place that does not exist fails with the
  // database's foreign key violation.
  boost::asio::awaitable<base::Result<int64_t>> Add(models::AddDocumentRequest request,
                                                    services::db::Tx* tx);
  boost::asio::awaitable<base::Result<models::Document>> Get(int64_t id);
  // Oldest first; on the transaction when one is given (the deletions read what they delete
  // under their locks).
  boost::asio::awaitable<base::Result<std::vector<models::Document>>> GetByThingID(
      int64_t thing_id, services::db::Tx* tx = nullptr);
  boost::asio::awaitable<base::Result<std::vector<models::Document>>> GetByPlaceID(
      int64_t place_id, services::db::Tx* tx = nullptr);
  // Deletes the row and answers the file it named; no-rows when there is none.
  boost::asio::awaitable<base::Result<std::string>> Delete(int64_t id,
                                                           services::db::Tx* tx = nullptr);
  // Every row, in id order, for the check of files against rows.
  boost::asio::awaitable<base::Result<std::vector<models::Document>>> GetAll();

 private:
  boost::asio::awaitable<base::Result<std::vector<models::Document>>> List(
      std::string_view sql, services::db::Params params, services::db::Tx* tx);

  std::shared_ptr<services::db::Pool> db_;
};

}  // namespace cubbyhold::repositories
