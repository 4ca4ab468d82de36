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

// The links between things and tags (table thing_tag).
class ThingTagRepository {
 public:
  explicit ThingTagRepository(std::shared_ptr<services::db::Pool> db) : db_(std::move(db)) {}

  boost::asio::awaitable<base::Result<services::db::Tx>> BeginTx(
      services::db::IsolationLevel level);
  boost::asio::awaitable<base::Result<void>> CommitTx(services::db::Tx* tx);

  boost::asio::awaitable<base::Result<void>> Add(models::AddThingTagRequest request,
                                                 services::db::Tx* tx = nullptr);
  boost::asio::awaitable<base::Result<void>> Delete(models::DeleteThingTagRequest request,
                                                    services::db::Tx* tx = nullptr);
  // Delete, answering whether there was a link to delete.
  boost::asio::awaitable<base::Result<bool>> Unlink(models::DeleteThingTagRequest request,
                                                    services::db::Tx* tx);
  boost::asio::awaitable<base::Result<void>> DeleteByTagID(int64_t tag_id,
                                                           services::db::Tx* tx = nullptr);
  boost::asio::awaitable<base::Result<void>> DeleteByThingID(int64_t thing_id,
                                                             services::db::Tx* tx = nullptr);

  // Every tag link of every thing kept in the place or anywhere below it, one record per link,
  // the most recently updated tag first.
  boost::asio::awaitable<base::Result<std::vector<models::ThingTag>>> GetByPlaceID(
      int64_t place_id);
  // The same links as rows (id, title, style, created_at, updated_at, thing_id), each thing's
  // together, by title in byte order.
  boost::asio::awaitable<base::Result<services::db::Rows>> GetRowsByPlaceID(int64_t place_id);

 private:
  std::shared_ptr<services::db::Pool> db_;
};

ThingTagRepository InitThingTagRepository(std::shared_ptr<services::db::Pool> db);

}  // namespace cubbyhold::repositories
