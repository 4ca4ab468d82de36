/*
 * Gives ReadRow one ReadColumn overload per field type, each passing a typed read of the row
 * through Assign, and hands transaction begin and commit to the pool.
 */
#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace {

// On failure out keeps its old value, so a record whose row failed midway holds only the columns
// read before.
template <class T>
base::Result<void> Assign(base::Result<T> value, T& out) {
  if (!value) return value.error();
  out = std::move(*value);
  return {};
}

}  // namespace

base::Result<void> ReadColumn(const services::db::Rows& rows, int row, int col, int64_t& out) {
  return Assign(rows.Int64(row, col), out);
}

base::Result<void> ReadColumn(const services::db::Rows& rows, int row, int col,
                              std::optional<int64_t>& out) {
  return Assign(rows.OptionalInt64(row, col), out);
}

base::Result<void> ReadColumn(const services::db::Rows& rows, int row, int col, std::string& out) {
  return Assign(rows.String(row, col), out);
}

base::Result<void> ReadColumn(const services::db::Rows& rows, int row, int col,
                              models::Timestamp& out) {
  return Assign(rows.Time(row, col), out);
}

boost::asio::awaitable<base::Result<services::db::Tx>> BeginTx(services::db::Pool& pool,
                                                               services::db::IsolationLevel level) {
  co_return co_await pool.Begin(level);
}

// The coroutine holds only a reference and a pointer, so the pool and the transaction must outlive
// the await. The null check has to precede the dereference.
boost::asio::awaitable<base::Result<void>> CommitTx(services::db::Pool& pool,
                                                    services::db::Tx* tx) {
  if (tx == nullptr) co_return base::MakeError(kEmptyTransactionText);
  co_return co_await pool.Commit(*tx);
}

}  // namespace cubbyhold::repositories
