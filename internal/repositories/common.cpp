#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace {

bool IsServerError(const models::Error& err, std::string_view sqlstate) {
  return err.kind == models::ErrorKind::kDatabase && err.sqlstate == sqlstate;
}

}  // namespace

bool IsFKViolationError(const models::Error& err) { return IsServerError(err, "23503"); }

bool IsDuplicateKeyError(const models::Error& err) { return IsServerError(err, "23505"); }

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
