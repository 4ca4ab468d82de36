#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/records.h"
#include "internal/models/requests.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// The things of the inventory (table thing), read together with the place that holds each of
// them (table place_thing): a thing without a link row is invisible to every read.
class ThingRepository {
 public:
  explicit ThingRepository(std::shared_ptr<services::db::Pool> db) : db_(std::move(db)) {}

  boost::asio::awaitable<base::Result<services::db::Tx>> BeginTx(
      services::db::IsolationLevel level);
  boost::asio::awaitable<base::Result<void>> CommitTx(services::db::Tx* tx);

  // The thing, or the no-rows error.
  boost::asio::awaitable<base::Result<models::Thing>> Get(int64_t id);
  // Things whose title or description contains the text, most recently updated first.
  boost::asio::awaitable<base::Result<std::vector<models::Thing>>> Search(std::string text);
  // Things kept in the place or anywhere below it, most recently updated first.
  boost::asio::awaitable<base::Result<std::vector<models::Thing>>> GetAllByPlaceID(
      int64_t place_id);
  // The same things as rows (id, title, description, created_at, updated_at, place_id).
  boost::asio::awaitable<base::Result<services::db::Rows>> GetAllRowsByPlaceID(int64_t place_id);

  // The new thing's identifier.
  boost::asio::awaitable<base::Result<int64_t>> Add(models::AddThingRequest request,
                                                    services::db::Tx* tx = nullptr);
  boost::asio::awaitable<base::Result<void>> Update(models::UpdateThingRequest request,
                                                    services::db::Tx* tx = nullptr);
  boost::asio::awaitable<base::Result<void>> Delete(int64_t id, services::db::Tx* tx = nullptr);

 private:
  std::shared_ptr<services::db::Pool> db_;
};

ThingRepository InitThingRepository(std::shared_ptr<services::db::Pool> db);

}  // namespace cubbyhold::repositories
