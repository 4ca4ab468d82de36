#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/device_session.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// Signed-in devices (table device_session). A session counts only until its expiry; every
// operation is one statement on the pool, secrets and tokens only ever as their hashes.
class DeviceSessionRepository {
 public:
  DeviceSessionRepository(std::shared_ptr<services::db::Pool> db, int64_t lifetime_seconds)
      : db_(std::move(db)), lifetime_(lifetime_seconds) {}

  // Removes the sessions that have expired, then adds the new one, expiring a lifetime from
  // now; its id.
  boost::asio::awaitable<base::Result<int64_t>> Create(models::NewDeviceSession session);
  // The live session of the secret and its user; the no-rows error when there is none.
  boost::asio::awaitable<base::Result<models::SessionHolder>> Find(std::string secret_hash);
  // Marks the live session used now from the ip, a lifetime from now its new expiry, and the
  // token the last one handed out for it; false when it has ended or expired meanwhile.
  boost::asio::awaitable<base::Result<bool>> Slide(int64_t id, std::string token_hash,
                                                   std::string ip);
  // The user's live sessions, the last used first; Current where token_hash is the last
  // token handed out.
  boost::asio::awaitable<base::Result<std::vector<models::DeviceSession>>> List(
      int64_t user_id, std::string token_hash);
  // Ends one of the user's sessions; false when the user has no such session.
  boost::asio::awaitable<base::Result<bool>> End(int64_t user_id, int64_t id);
  // Ends the session of the secret, whoever holds it.
  boost::asio::awaitable<base::Result<void>> EndBySecret(std::string secret_hash);
  // Ends all of the user's sessions but those whose last token is token_hash.
  boost::asio::awaitable<base::Result<void>> EndOthers(int64_t user_id, std::string token_hash);
  // Ends all of the user's sessions.
  boost::asio::awaitable<base::Result<void>> EndAll(int64_t user_id);

 private:
  std::shared_ptr<services::db::Pool> db_;
  int64_t lifetime_;
};

}  // namespace cubbyhold::repositories
