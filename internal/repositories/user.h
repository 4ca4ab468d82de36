#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "internal/base/result.h"
#include "internal/models/records.h"
#include "internal/models/requests.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// The service's users (table "user"). Every operation is one statement on the pool.
class UserRepository {
 public:
  explicit UserRepository(std::shared_ptr<services::db::Pool> db) : db_(std::move(db)) {}

  // The user of exactly this name: no trimming, no case folding.
  boost::asio::awaitable<base::Result<models::User>> Get(std::string username);
  // The same, but only when the row already had this name at the Unix second issued_at: a
  // token issued before a rename or a creation under its name finds no user. The time a row
  // got its name is kept to the microsecond, the issue time of a token only to the second, so
  // a token of the very second the name was set counts as issued before it: it could have been
  // issued to the name's previous holder. Login never issues such a token (it waits for the
  // next second).
  boost::asio::awaitable<base::Result<models::User>> GetNamedSince(std::string username,
                                                                   int64_t issued_at);
  boost::asio::awaitable<base::Result<int64_t>> Add(std::string username,
                                                    std::string password_hash);
  // How many users there are.
  boost::asio::awaitable<base::Result<int64_t>> Count();
  // Always touches updated_at; writes the name and the hash only when present.
  boost::asio::awaitable<base::Result<void>> Update(models::UpdateUserRequest request);

 private:
  std::shared_ptr<services::db::Pool> db_;
};

UserRepository InitUserRepository(std::shared_ptr<services::db::Pool> db);

}  // namespace cubbyhold::repositories
