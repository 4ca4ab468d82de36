#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string_view>

#include "internal/base/result.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// The committed writes of the tables places, things and tags are read from (table
// change_count, kept by triggers): a total that grows with every write to one of them.
class ChangeCountRepository {
 public:
  explicit ChangeCountRepository(std::shared_ptr<services::db::Pool> db) : db_(std::move(db)) {}

  // The writes to the tables named, as a PostgreSQL array ("{place,thing}"), so far.
  boost::asio::awaitable<base::Result<int64_t>> Total(std::string_view tables);

 private:
  std::shared_ptr<services::db::Pool> db_;
};

}  // namespace cubbyhold::repositories
