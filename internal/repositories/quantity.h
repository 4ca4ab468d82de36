#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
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

  boost::asio::awaitable<base::Result<services::db::Tx>> BeginTx(
      services::db::IsolationLevel level);
  boost::asio::awaitable<base::Result<void>> CommitTx(services::db::Tx* tx);

  // The thing's quantity (both empty when none was ever set), or the no-rows error for an
  // unknown thing.
  boost::asio::awaitable<base::Result<models::Quantity>> Get(int64_t thing_id,
                                                             services::db::Tx* tx = nullptr);
  // Every thing with a quantity, by id.
  boost::asio::awaitable<base::Result<std::vector<models::Quantity>>> List();
  // Sets both; an unknown thing fails with the database's foreign-key violation.
  boost::asio::awaitable<base::Result<models::Quantity>> Put(models::Quantity quantity,
                                                             services::db::Tx* tx = nullptr);
  // Adds `by` in one UPDATE, so that concurrent adjustments all count. nullopt when it changed
  // nothing: the thing has no quantity, or the result would leave 0..kMostQuantity.
  boost::asio::awaitable<base::Result<std::optional<models::Quantity>>> Adjust(
      int64_t thing_id, int64_t by, services::db::Tx* tx = nullptr);
  // The thing's row, on the deletion's transaction.
  boost::asio::awaitable<base::Result<void>> Delete(int64_t thing_id, services::db::Tx* tx);
  // The counted things at or below their minimum, the emptiest first.
  boost::asio::awaitable<base::Result<std::vector<models::LowThing>>> Low();

 private:
  std::shared_ptr<services::db::Pool> db_;
};

}  // namespace cubbyhold::repositories
