#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/history.h"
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

  // Writes or removes the link with the change in the thing's history (by the user of that name)
  // in one statement; false, with nothing written, when there is no such thing (with a place
  // link, as every read of things needs). A link that exists already fails with the unique
  // violation; removing one that does not exist is no error and records nothing.
  boost::asio::awaitable<base::Result<bool>> Add(models::AddThingTagRequest request,
                                                 models::Change change, std::string by);
  boost::asio::awaitable<base::Result<bool>> Delete(models::DeleteThingTagRequest request,
                                                    models::Change change, std::string by);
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
