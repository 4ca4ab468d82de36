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

  // The thing, its link to the place and the first entry of its history (the change's action
  // and value after, made by the user of that name) in one statement; the thing as written.
  boost::asio::awaitable<base::Result<models::Thing>> Add(models::AddThingRequest request,
                                                          int64_t place_id, models::Change created,
                                                          std::string by);
  // Writes what differs of the thing's title, description and place in one statement, after
  // taking the locks of PlaceThingRepository::LockThing, with an entry in its history for each
  // difference ("renamed", "edited", "moved") by the user of that name; the thing as written. The
  // no-rows error when there is no such thing with a link.
  boost::asio::awaitable<base::Result<models::Thing>> Update(models::UpdateThingRequest request,
                                                             int64_t place_id, std::string by);
  boost::asio::awaitable<base::Result<void>> Delete(int64_t id, services::db::Tx* tx = nullptr);

 private:
  std::shared_ptr<services::db::Pool> db_;
};

ThingRepository InitThingRepository(std::shared_ptr<services::db::Pool> db);

}  // namespace cubbyhold::repositories
