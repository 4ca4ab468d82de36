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

// The household's fields (table field) and their values on things and places
// (thing_field_value, place_field_value).
class FieldRepository {
 public:
  explicit FieldRepository(std::shared_ptr<services::db::Pool> db) : db_(std::move(db)) {}

  boost::asio::awaitable<base::Result<services::db::Tx>> BeginTx(
      services::db::IsolationLevel level);
  boost::asio::awaitable<base::Result<void>> CommitTx(services::db::Tx* tx);

  // In their order, then by id.
  boost::asio::awaitable<base::Result<std::vector<models::Field>>> List();
  // The field, or the no-rows error.
  boost::asio::awaitable<base::Result<models::Field>> Get(int64_t id);
  // The new field's id; a name taken already (in any letter case) fails with the database's
  // unique violation. A position below 0 puts it after the others.
  boost::asio::awaitable<base::Result<int64_t>> Add(models::Field field);
  // Everything but the type; false for an unknown field.
  boost::asio::awaitable<base::Result<bool>> Update(models::Field field);
  // The field and its values, on the caller's transaction; how many values went with it, or
  // nullopt for an unknown field.
  boost::asio::awaitable<base::Result<std::optional<int64_t>>> Delete(int64_t id,
                                                                      services::db::Tx* tx);
  // How many things and places hold a value of the field.
  boost::asio::awaitable<base::Result<int64_t>> CountValues(int64_t id);
  // How many values of a choice are none of these options.
  boost::asio::awaitable<base::Result<int64_t>> CountOutside(int64_t id,
                                                             std::vector<std::string> options);

  // The values of a thing or place by field id; nullopt when there is no such thing or place.
  boost::asio::awaitable<base::Result<std::optional<std::vector<models::FieldValue>>>> Values(
      models::FieldOwner owner, int64_t owner_id, services::db::Tx* tx = nullptr);
  // Sets the values given and removes those given without JSON, in one statement; the others
  // stay. An unknown owner fails with the database's foreign-key violation.
  boost::asio::awaitable<base::Result<void>> PutValues(models::FieldOwner owner, int64_t owner_id,
                                                       std::vector<models::FieldValue> values,
                                                       services::db::Tx* tx = nullptr);
  // The things whose value of a number or date field lies in the range (both ends included), or
  // of another field equals the value; by value, then title and id. The range of a date
  // compares its texts, YYYY-MM-DD; of a number, the numbers.
  boost::asio::awaitable<base::Result<std::vector<models::FieldHit>>> Filter(
      models::FieldFilter filter, bool numeric);
  // Every value of the thing or place, on the deletion's transaction.
  boost::asio::awaitable<base::Result<void>> DeleteValues(models::FieldOwner owner,
                                                          int64_t owner_id, services::db::Tx* tx);

 private:
  std::shared_ptr<services::db::Pool> db_;
};

}  // namespace cubbyhold::repositories
