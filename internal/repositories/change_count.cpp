/*
 * Adds up the write counters of the named tables with a single query on the pool.
 */
#include "internal/repositories/change_count.h"

#include <utility>

namespace cubbyhold::repositories {

namespace {

namespace db = services::db;

// A sum over no rows is NULL, which coalesce turns into 0.
constexpr std::string_view kTotal =
    "SELECT coalesce(sum(n), 0) FROM change_count WHERE table_name = ANY ($1::text[])";

}  // namespace

boost::asio::awaitable<base::Result<int64_t>> ChangeCountRepository::Total(
    std::string_view tables) {
  db::Params params{db::P(tables)};
  auto rows = co_await db_->Query(kTotal, std::move(params));
  if (!rows) co_return rows.error();
  co_return rows->Int64(0, 0);
}

}  // namespace cubbyhold::repositories
