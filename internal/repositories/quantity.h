#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/field.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// The things' quantities (table thing_quantity). Every change of a quantity goes through Put or
// Adjust, on the caller's transaction when given, so that what records a change can be written
// in the same transaction.
class QuantityRepository {
 public:
  explicit QuantityRepository(std::shared_ptr<services::db::Pool> db) : db_(std::move(db)) {}

  // The thing's quantity (both empty when none was ever set), or the no-rows error for an
  // unknown thing.
  boost::asio::awaitable<base::Result<models::Quantity>> Get(int64_t thing_id,
                                                             services::db::Tx* tx = nullptr);
  // Every thing with a quantity, by id.
  boost::asio::awaitable<base::Result<std::vector<models::Quantity>>> List();
  // Sets both, with the change (before and after) in the thing's history by the user of that
  // name, in one statement; an unknown thing fails with the database's foreign-key violation.
  boost::asio::awaitable<base::Result<models::Quantity>> Put(models::Quantity quantity,
                                                             std::string by);
  // Adds `by` in one UPDATE, so that concurrent adjustments all count, with the change in the
  // thing's history by the user named `who`. nullopt when it changed nothing (and recorded
  // nothing): the thing has no quantity, or the result would leave 0..kMostQuantity.
  boost::asio::awaitable<base::Result<std::optional<models::Quantity>>> Adjust(int64_t thing_id,
                                                                               int64_t by,
                                                                               std::string who);
  // The thing's row, on the deletion's transaction.
  boost::asio::awaitable<base::Result<void>> Delete(int64_t thing_id, services::db::Tx* tx);
  // The counted things at or below their minimum, the emptiest first.
  boost::asio::awaitable<base::Result<std::vector<models::LowThing>>> Low();

 private:
  std::shared_ptr<services::db::Pool> db_;
};

}  // namespace cubbyhold::repositories
