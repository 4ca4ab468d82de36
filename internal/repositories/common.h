#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/result.h"
#include "internal/repositories/errors.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// The text bound to updated_at on every update: the server reads it as the time of the
// updating transaction.
inline constexpr const char* kNow = "NOW()";

inline constexpr const char* kEmptyTransactionText = "empty transaction";

// A read-write transaction at the given level on a connection of the shared pool.
boost::asio::awaitable<base::Result<services::db::Tx>> BeginTx(services::db::Pool& pool,
                                                               services::db::IsolationLevel level);
// Commits tx; without one it does nothing and fails with "empty transaction".
boost::asio::awaitable<base::Result<void>> CommitTx(services::db::Pool& pool, services::db::Tx* tx);

// Reads one column into a field of the matching kind; NULL fails except for the optional one.
base::Result<void> ReadColumn(const services::db::Rows& rows, int row, int col, int64_t& out);
base::Result<void> ReadColumn(const services::db::Rows& rows, int row, int col,
                              std::optional<int64_t>& out);
base::Result<void> ReadColumn(const services::db::Rows& rows, int row, int col, std::string& out);
base::Result<void> ReadColumn(const services::db::Rows& rows, int row, int col,
                              models::Timestamp& out);

// Reads the columns of one row, left to right, into the given fields and stops at the first
// failure, which it returns: ReadRow(rows, r, place.ID, place.ParentID, place.Title, ...).
template <class... Fields>
base::Result<void> ReadRow(const services::db::Rows& rows, int row, Fields&... fields) {
  base::Result<void> status;
  int col = 0;
  ((status.ok() ? (status = ReadColumn(rows, row, col++, fields), void()) : void()), ...);
  return status;
}

}  // namespace cubbyhold::repositories
