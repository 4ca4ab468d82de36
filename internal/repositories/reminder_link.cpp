/*
 * Finds what a mail link points to and records each link's use under its mac. Used only reads, so
 * two requests at once can both find a link unused; Use settles it, because its insert and its
 * answer are one statement.
 */
#include "internal/repositories/reminder_link.h"

#include <string_view>
#include <utility>

#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace db = services::db;
using base::Result;

namespace {

constexpr std::string_view kLookup =
    "SELECT t.title, n.notification_date FROM thing t "
    "LEFT JOIN thing_notification n ON n.thing_id = t.id WHERE t.id = $1";

constexpr std::string_view kUsed = "SELECT count(*) FROM reminder_link_use WHERE mac = $1";

// RETURNING yields a row only for a mac that was inserted; on a conflict nothing comes back. The
// expiry is in seconds since the Unix epoch, as to_timestamp takes it.
constexpr std::string_view kUse =
    "INSERT INTO reminder_link_use (mac, thing_id, expires_at) VALUES ($1, $2, to_timestamp($3)) "
    "ON CONFLICT DO NOTHING RETURNING mac";

}  // namespace

boost::asio::awaitable<Result<std::optional<LinkedReminder>>> ReminderLinkRepository::Lookup(
    int64_t thing_id) {
  db::Params params{db::P(thing_id)};
  auto rows = co_await db_->Query(kLookup, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return std::optional<LinkedReminder>();
  LinkedReminder found;
  if (auto read = ReadRow(*rows, 0, found.Title); !read) co_return read.error();
  // A thing without a reminder still has a row, with NULL from the left join, so Date stays empty
  // beside the title.
  if (!rows->IsNull(0, 1)) {
    found.Date.emplace();
    if (auto read = ReadColumn(*rows, 0, 1, *found.Date); !read) co_return read.error();
  }
  co_return std::optional<LinkedReminder>(std::move(found));
}

boost::asio::awaitable<Result<bool>> ReminderLinkRepository::Used(std::string mac) {
  db::Params params{db::P(std::move(mac))};
  auto rows = co_await db_->Query(kUsed, std::move(params));
  if (!rows) co_return rows.error();
  auto n = rows->Int64(0, 0);
  if (!n) co_return n.error();
  co_return *n > 0;
}

boost::asio::awaitable<Result<bool>> ReminderLinkRepository::Use(std::string mac, int64_t thing_id,
                                                                 int64_t expires) {
  db::Params params{db::P(std::move(mac)), db::P(thing_id), db::P(expires)};
  auto rows = co_await db_->Query(kUse, std::move(params));
  if (!rows) co_return rows.error();
  co_return rows->Size() == 1;
}

}  // namespace cubbyhold::repositories
