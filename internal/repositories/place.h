#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/history.h"
#include "internal/models/records.h"
#include "internal/models/requests.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// The places of the inventory (table place); parent_id links them into a tree.
class PlaceRepository {
 public:
  explicit PlaceRepository(std::shared_ptr<services::db::Pool> db) : db_(std::move(db)) {}

  boost::asio::awaitable<base::Result<services::db::Tx>> BeginTx(
      services::db::IsolationLevel level);
  boost::asio::awaitable<base::Result<void>> CommitTx(services::db::Tx* tx);

  boost::asio::awaitable<base::Result<std::vector<models::Place>>> GetAll();
  // The same places as rows (id, parent_id, title, created_at, updated_at), for an answer
  // written straight from them.
  boost::asio::awaitable<base::Result<services::db::Rows>> GetAllRows();
  // The direct children of a place, not the whole subtree; on the transaction when one is given.
  boost::asio::awaitable<base::Result<std::vector<models::Place>>> GetNestedPlaces(
      int64_t parent_id, services::db::Tx* tx = nullptr);
  boost::asio::awaitable<base::Result<models::Place>> Get(int64_t id);
  // The place and the writes to its table so far, in one statement.
  boost::asio::awaitable<base::Result<models::Counted<models::Place>>> GetCounted(int64_t id);

  boost::asio::awaitable<base::Result<int64_t>> Add(models::AddPlaceRequest request,
                                                    services::db::Tx* tx = nullptr);
  boost::asio::awaitable<base::Result<void>> Update(models::UpdatePlaceRequest request,
                                                    services::db::Tx* tx = nullptr);
  boost::asio::awaitable<base::Result<void>> Delete(int64_t id, services::db::Tx* tx = nullptr);

  // The place and the first entry of its history (the change's action and value after, made by
  // the user of that name) in one statement; the place as written.
  boost::asio::awaitable<base::Result<models::Place>> Add(models::AddPlaceRequest request,
                                                          models::Change created, std::string by);
  // Update on the transaction, with an entry in the place's history for a changed title
  // ("renamed") and for a changed parent ("moved") by the user of that name; the place as
  // written, or the no-rows error when there is no such place.
  boost::asio::awaitable<base::Result<models::Place>> Update(models::UpdatePlaceRequest request,
                                                             std::string by, services::db::Tx* tx);

  // Locks the place's row until the transaction ends; false when there is no such place. While
  // it is held, nothing can come to refer to the place: a new child, a place moved below it, a
  // thing created in or moved into it and a new photograph of it all wait for the lock (their
  // foreign key checks share-lock the row) and fail once the place is deleted.
  boost::asio::awaitable<base::Result<bool>> LockRow(int64_t id, services::db::Tx* tx);

  // Serializes moves of places against each other until the transaction ends, so that two
  // opposing moves cannot both pass the ancestor check before either is written.
  boost::asio::awaitable<base::Result<void>> LockMoves(services::db::Tx* tx);
  // Whether candidate is the place itself or lies anywhere below it, judged by walking up from
  // candidate on the transaction. Terminates even on rows that already form a cycle.
  boost::asio::awaitable<base::Result<bool>> IsDescendantOrSelf(int64_t candidate, int64_t place,
                                                                services::db::Tx* tx);

 private:
  std::shared_ptr<services::db::Pool> db_;
};

PlaceRepository InitPlaceRepository(std::shared_ptr<services::db::Pool> db);

}  // namespace cubbyhold::repositories
