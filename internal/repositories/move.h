#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/result.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// Moves of several things, or of everything a place holds, on the caller's transaction. The row
// locks are the ones single moves and deletions take (see PlaceThingRepository::LockThing), so a
// bulk move and a deletion never both win.
class MoveRepository {
 public:
  explicit MoveRepository(std::shared_ptr<services::db::Pool> db) : db_(std::move(db)) {}

  boost::asio::awaitable<base::Result<services::db::Tx>> BeginTx(
      services::db::IsolationLevel level);
  boost::asio::awaitable<base::Result<void>> CommitTx(services::db::Tx* tx);

  // Share-locks the place that things are about to move into, as their foreign key checks
  // would, but before the things are locked: a deletion of the place locks the place first
  // and its things after, and taking them in the same order keeps the two from deadlocking.
  // False when there is no such place.
  boost::asio::awaitable<base::Result<bool>> LockTarget(int64_t place_id, services::db::Tx* tx);
  // Locks the things with these ids, link row then thing row, in the order of the ids; the ids
  // of those that exist, in that order.
  boost::asio::awaitable<base::Result<std::vector<int64_t>>> LockThings(
      const std::vector<int64_t>& ids, services::db::Tx* tx);
  // The things that were elsewhere move into the place, each with a "moved" entry in its history
  // by the user of that name; how many moved.
  boost::asio::awaitable<base::Result<int64_t>> MoveThings(const std::vector<int64_t>& ids,
                                                           int64_t place_id, std::string by,
                                                           services::db::Tx* tx);

  // The parent of a place; nullopt for a place at the top or a place that is gone.
  boost::asio::awaitable<base::Result<std::optional<int64_t>>> ParentOf(int64_t place_id,
                                                                        services::db::Tx* tx);
  // Moves every child place and every thing of the place into another, each with a "moved"
  // entry in its history by the user of that name; how many of each.
  boost::asio::awaitable<base::Result<int64_t>> MoveChildPlaces(int64_t from, int64_t to,
                                                                std::string by,
                                                                services::db::Tx* tx);
  boost::asio::awaitable<base::Result<int64_t>> MoveAllThings(int64_t from, int64_t to,
                                                              std::string by, services::db::Tx* tx);

 private:
  std::shared_ptr<services::db::Pool> db_;
};

}  // namespace cubbyhold::repositories
