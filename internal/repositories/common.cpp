#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace {

bool IsServerError(const models::Error& err, std::string_view sqlstate) {
  return err.kind == models::ErrorKind::kDatabase && err.sqlstate == sqlstate;
}

}  // namespace

bool IsFKViolationError(const models::Error& err) { return IsServerError(err, "23503"); }

bool IsDuplicateKeyError(const models::Error& err) { return IsServerError(err, "23505"); }

bool IsCheckViolation(const models::Error& err, std::string_view constraint) {
  return IsServerError(err, "23514") && err.constraint == constraint;
}

namespace {

template <class T>
models::Result<void> Assign(models::Result<T> value, T& out) {
  if (!value) return value.error();
  out = std::move(*value);
  return {};
}

}  // namespace

models::Result<void> ReadColumn(const services::db::Rows& rows, int row, int col, int64_t& out) {
  return Assign(rows.Int64(row, col), out);
}

models::Result<void> ReadColumn(const services::db::Rows& rows, int row, int col,
                                std::optional<int64_t>& out) {
  return Assign(rows.OptionalInt64(row, col), out);
}

models::Result<void> ReadColumn(const services::db::Rows& rows, int row, int col,
                                std::string& out) {
  return Assign(rows.String(row, col), out);
}

models::Result<void> ReadColumn(const services::db::Rows& rows, int row, int col,
                                models::Timestamp& out) {
  return Assign(rows.Time(row, col), out);
}

boost::asio::awaitable<models::Result<services::db::Tx>> BeginTx(
    services::db::Pool& pool, services::db::IsolationLevel level) {
  co_return co_await pool.Begin(level);
}

boost::asio::awaitable<models::Result<void>> CommitTx(services::db::Pool& pool,
                                                      services::db::Tx* tx) {
  if (tx == nullptr) co_return models::MakeError(kEmptyTransactionText);
  co_return co_await pool.Commit(*tx);
}

}  // namespace cubbyhold::repositories
