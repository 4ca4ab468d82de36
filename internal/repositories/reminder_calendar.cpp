/*
 * Keeps at most one hashed calendar token per user: storing a token overwrites the row under the
 * user's key, and the check goes by hash alone, without knowing the user. Each method is a single
 * statement on the pool, and a database error goes back to the caller as it came.
 */
#include "internal/repositories/reminder_calendar.h"

#include <string_view>
#include <utility>

namespace cubbyhold::repositories {

namespace db = services::db;
using base::Result;

namespace {

constexpr std::string_view kPut =
    "INSERT INTO reminder_calendar (user_id, token_hash) VALUES ($1, $2) "
    "ON CONFLICT (user_id) DO UPDATE SET token_hash = EXCLUDED.token_hash, created_at = now()";

constexpr std::string_view kRemove = "DELETE FROM reminder_calendar WHERE user_id = $1";

constexpr std::string_view kExists = "SELECT count(*) FROM reminder_calendar WHERE token_hash = $1";

}  // namespace

boost::asio::awaitable<Result<void>> ReminderCalendarRepository::Put(int64_t user_id,
                                                                     std::string token_hash) {
  db::Params params{db::P(user_id), db::P(std::move(token_hash))};
  auto rows = co_await db_->Query(kPut, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

boost::asio::awaitable<Result<bool>> ReminderCalendarRepository::Remove(int64_t user_id) {
  db::Params params{db::P(user_id)};
  auto rows = co_await db_->Query(kRemove, std::move(params));
  if (!rows) co_return rows.error();
  // The command status ends in the number of rows deleted, so a user without a row gives "DELETE
  // 0" and false.
  co_return rows->CommandStatus() != "DELETE 0";
}

boost::asio::awaitable<Result<bool>> ReminderCalendarRepository::Exists(std::string token_hash) {
  db::Params params{db::P(std::move(token_hash))};
  auto rows = co_await db_->Query(kExists, std::move(params));
  if (!rows) co_return rows.error();
  // An aggregate without GROUP BY returns one row even when nothing matches, so the cell can be
  // read without checking the size.
  co_return rows->Text(0, 0) != "0";
}

}  // namespace cubbyhold::repositories
