/*
 * Stores one nonce per user, each new one overwriting the last in place, so an earlier value
 * cannot be read back. A user without a row gives an empty optional, which keeps that case apart
 * from a database error.
 */
#include "internal/repositories/reminder_webhook_secret.h"

#include <string_view>
#include <utility>

namespace cubbyhold::repositories {

namespace db = services::db;
using base::Result;

namespace {

// The conflict branch renews created_at too, so it dates the current nonce and not the user's
// first.
constexpr std::string_view kPut =
    "INSERT INTO reminder_webhook_secret (user_id, nonce) VALUES ($1, $2) "
    "ON CONFLICT (user_id) DO UPDATE SET nonce = EXCLUDED.nonce, created_at = now()";

constexpr std::string_view kGet = "SELECT nonce FROM reminder_webhook_secret WHERE user_id = $1";

}  // namespace

boost::asio::awaitable<Result<void>> ReminderWebhookSecretRepository::Put(int64_t user_id,
                                                                          std::string nonce) {
  db::Params params{db::P(user_id), db::P(std::move(nonce))};
  auto rows = co_await db_->Query(kPut, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

boost::asio::awaitable<Result<std::optional<std::string>>> ReminderWebhookSecretRepository::Get(
    int64_t user_id) {
  db::Params params{db::P(user_id)};
  auto rows = co_await db_->Query(kGet, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return std::optional<std::string>();
  // The result holds its own string, since rows ends with this coroutine.
  co_return std::optional<std::string>(std::string(rows->Text(0, 0)));
}

}  // namespace cubbyhold::repositories
