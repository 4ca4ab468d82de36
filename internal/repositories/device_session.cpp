/*
 * Keeps a row per signed-in session and lets the database's clock decide whether it still counts.
 * Create adds a row, Find turns a secret's hash into the session and its user, and Slide moves a
 * live session's expiry on. Two hashes lead to a row: secret_hash is not changed by any statement
 * here, while token_hash is replaced by each successful Slide and is what List and EndOthers
 * compare to tell one session from the user's others.
 */
#include "internal/repositories/device_session.h"

#include <string_view>
#include <utility>

#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace db = services::db;
using base::Result;

namespace {

// The exact complement of the expires_at > now() that Find and List use: at the very moment of
// expiry a session is already hidden from them and open to removal.
constexpr std::string_view kRemoveExpired = "DELETE FROM device_session WHERE expires_at <= now()";

// With a lifetime of 3600 the row expires one hour after now(), so the clock of the calling
// process plays no part.
constexpr std::string_view kCreate =
    "INSERT INTO device_session (user_id, secret_hash, token_hash, device, ip, expires_at) "
    "VALUES ($1, $2, $3, $4, $5, now() + make_interval(secs => $6)) RETURNING id";

// Find reads these columns by position, the session's id first and then the user's fields, so a
// change of order must be made in both places. The table name is quoted because user is a reserved
// word in PostgreSQL.
constexpr std::string_view kFind =
    "SELECT s.id, u.id, u.username, u.password, u.created_at, u.updated_at, u.name_set_at "
    "FROM device_session s JOIN \"user\" u ON u.id = s.user_id "
    "WHERE s.secret_hash = $1 AND s.expires_at > now()";

// An expired row fails the condition and so can't be revived; no id comes back for it, which Slide
// reports as false.
constexpr std::string_view kSlide =
    "UPDATE device_session SET last_used_at = now(), "
    "expires_at = now() + make_interval(secs => $3), token_hash = $2, ip = $4 "
    "WHERE id = $1 AND expires_at > now() RETURNING id";

// The comparison comes back as 1 or 0 because ReadColumn has no overload for a bool. The id
// settles the order of sessions last used at the same moment.
constexpr std::string_view kList =
    "SELECT id, device, ip, created_at, last_used_at, expires_at, "
    "CASE WHEN token_hash = $2 THEN 1 ELSE 0 END "
    "FROM device_session WHERE user_id = $1 AND expires_at > now() "
    "ORDER BY last_used_at DESC, id DESC";

// Another user's session id matches nothing, just like an unknown or expired one.
constexpr std::string_view kEnd =
    "DELETE FROM device_session WHERE id = $2 AND user_id = $1 AND expires_at > now() "
    "RETURNING id";

constexpr std::string_view kEndBySecret = "DELETE FROM device_session WHERE secret_hash = $1";

constexpr std::string_view kEndOthers =
    "DELETE FROM device_session WHERE user_id = $1 AND token_hash <> $2";

constexpr std::string_view kEndAll = "DELETE FROM device_session WHERE user_id = $1";

}  // namespace

boost::asio::awaitable<Result<int64_t>> DeviceSessionRepository::Create(
    models::NewDeviceSession session) {
  // A failed removal ends the call before the insert.
  if (auto removed = co_await db_->Query(kRemoveExpired); !removed) co_return removed.error();
  db::Params params{db::P(session.UserID),
                    db::P(std::move(session.SecretHash)),
                    db::P(std::move(session.TokenHash)),
                    db::P(std::move(session.Device)),
                    db::P(std::move(session.IP)),
                    db::P(lifetime_)};
  auto rows = co_await db_->Query(kCreate, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return rows->Int64(0, 0);
}

boost::asio::awaitable<Result<models::SessionHolder>> DeviceSessionRepository::Find(
    std::string secret_hash) {
  db::Params params{db::P(std::move(secret_hash))};
  auto rows = co_await db_->Query(kFind, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return base::NoRowsError();
  models::SessionHolder found;
  models::User& u = found.Holder;
  if (auto read = ReadRow(*rows, 0, found.SessionID, u.ID, u.Username, u.Password, u.CreatedAt,
                          u.UpdatedAt, u.NameSetAt);
      !read) {
    co_return read.error();
  }
  co_return found;
}

boost::asio::awaitable<Result<bool>> DeviceSessionRepository::Slide(int64_t id,
                                                                    std::string token_hash,
                                                                    std::string ip) {
  db::Params params{db::P(id), db::P(std::move(token_hash)), db::P(lifetime_),
                    db::P(std::move(ip))};
  auto rows = co_await db_->Query(kSlide, std::move(params));
  if (!rows) co_return rows.error();
  co_return rows->Size() == 1;
}

boost::asio::awaitable<Result<std::vector<models::DeviceSession>>> DeviceSessionRepository::List(
    int64_t user_id, std::string token_hash) {
  db::Params params{db::P(user_id), db::P(std::move(token_hash))};
  auto rows = co_await db_->Query(kList, std::move(params));
  if (!rows) co_return rows.error();
  std::vector<models::DeviceSession> out(rows->Size());
  for (int r = 0; r < static_cast<int>(out.size()); ++r) {
    auto& s = out[r];
    int64_t current = 0;
    if (auto read = ReadRow(*rows, r, s.ID, s.Device, s.IP, s.CreatedAt, s.LastUsedAt, s.ExpiresAt,
                            current);
        !read) {
      co_return read.error();
    }
    s.Current = current == 1;
  }
  co_return out;
}

boost::asio::awaitable<Result<bool>> DeviceSessionRepository::End(int64_t user_id, int64_t id) {
  db::Params params{db::P(user_id), db::P(id)};
  auto rows = co_await db_->Query(kEnd, std::move(params));
  if (!rows) co_return rows.error();
  co_return rows->Size() == 1;
}

// Succeeds as well when no row has the hash, so ending a session twice is no error.
boost::asio::awaitable<Result<void>> DeviceSessionRepository::EndBySecret(std::string secret_hash) {
  db::Params params{db::P(std::move(secret_hash))};
  auto rows = co_await db_->Query(kEndBySecret, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>();
}

// The session to keep is known only by its current token: a hash that Slide has since replaced
// matches no row and spares none.
boost::asio::awaitable<Result<void>> DeviceSessionRepository::EndOthers(int64_t user_id,
                                                                        std::string token_hash) {
  db::Params params{db::P(user_id), db::P(std::move(token_hash))};
  auto rows = co_await db_->Query(kEndOthers, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>();
}

boost::asio::awaitable<Result<void>> DeviceSessionRepository::EndAll(int64_t user_id) {
  db::Params params{db::P(user_id)};
  auto rows = co_await db_->Query(kEndAll, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>();
}

}  // namespace cubbyhold::repositories
