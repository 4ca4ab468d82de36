#include "internal/repositories/thing_notification.h"

#include <string_view>
#include <utility>

#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace db = services::db;
using base::Result;

namespace {

constexpr std::string_view kGet =
    "SELECT thing_id, notification_date, created_at, updated_at FROM thing_notification WHERE "
    "thing_id = $1";
constexpr std::string_view kGetExpired =
    "SELECT n.thing_id, n.notification_date, n.created_at, n.updated_at, t.title, p.id, p.title "
    "FROM thing_notification n JOIN thing t ON t.id = n.thing_id LEFT JOIN place_thing pt ON "
    "pt.thing_id = n.thing_id LEFT JOIN place p ON p.id = pt.place_id WHERE n.notification_date "
    "< $1 ORDER BY n.notification_date DESC";
constexpr std::string_view kAdd =
    "INSERT INTO thing_notification (thing_id,notification_date) VALUES ($1,$2)";
constexpr std::string_view kUpdate =
    "UPDATE thing_notification SET notification_date = $1, updated_at = $2 WHERE thing_id = $3";
// The reminder's details go with its date.
constexpr std::string_view kDelete =
    "WITH d AS (DELETE FROM reminder_detail WHERE thing_id = $1) "
    "DELETE FROM thing_notification WHERE thing_id = $1";

// One row in the column order thing_id, notification_date, created_at, updated_at.
Result<models::ThingNotification> ReadNotification(const db::Rows& rows, int r) {
  models::ThingNotification n;
  if (auto read = ReadRow(rows, r, n.ThingID, n.NotificationDate, n.CreatedAt, n.UpdatedAt);
      !read) {
    return read.error();
  }
  return n;
}

// One row of the due list; the place's id and title come through left joins but are read as
// present values, so a thing without its place link fails the whole listing.
Result<models::ExtThingNotification> ReadExtNotification(const db::Rows& rows, int r) {
  models::ExtThingNotification n;
  if (auto read = ReadRow(rows, r, n.ThingID, n.NotificationDate, n.CreatedAt, n.UpdatedAt,
                          n.ThingTitle, n.PlaceID, n.PlaceTitle);
      !read) {
    return read.error();
  }
  return n;
}

}  // namespace

ThingNotificationRepository InitThingNotificationRepository(std::shared_ptr<db::Pool> db) {
  return ThingNotificationRepository(std::move(db));
}

boost::asio::awaitable<Result<models::ThingNotification>> ThingNotificationRepository::Get(
    int64_t thing_id) {
  db::Params params{db::P(thing_id)};
  auto rows = co_await db_->Query(kGet, std::move(params));
  if (!rows) co_return rows.error();
  // An unknown thing and a thing without a reminder both end here, so the caller cannot tell them
  // apart by this error.
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return ReadNotification(*rows, 0);
}

boost::asio::awaitable<Result<std::vector<models::ExtThingNotification>>>
ThingNotificationRepository::GetExpired() {
  auto rows = co_await GetExpiredRows();
  if (!rows) co_return rows.error();
  std::vector<models::ExtThingNotification> out;
  out.reserve(static_cast<size_t>(rows->Size()));
  for (int r = 0; r < rows->Size(); ++r) {
    auto n = ReadExtNotification(*rows, r);
    if (!n) co_return n.error();
    out.push_back(std::move(*n));
  }
  co_return out;
}

boost::asio::awaitable<Result<db::Rows>> ThingNotificationRepository::GetExpiredRows() {
  // "NOW()" is a text parameter typed after notification_date: the server reads it as the
  // start of the current transaction.
  db::Params params{db::P(kNow)};
  co_return co_await db_->Query(kGetExpired, std::move(params));
}

boost::asio::awaitable<Result<void>> ThingNotificationRepository::Add(
    models::AddThingNotificationRequest request, db::Tx* tx) {
  // The date goes out with the offset the client gave it.
  db::Params params{db::P(request.ThingID),
                    db::P(db::FormatTimestampParam(request.NotificationDate))};
  // Nothing is checked beforehand: the table's constraints decide whether the row is accepted, and
  // a violation comes back as the query's error.
  auto rows = co_await db_->Query(tx, kAdd, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

boost::asio::awaitable<Result<void>> ThingNotificationRepository::Update(
    models::UpdateThingNotificationRequest request, db::Tx* tx) {
  // The order follows kUpdate: the new date, the update time, then the thing's id that selects the
  // row.
  db::Params params{db::P(db::FormatTimestampParam(request.NotificationDate)), db::P(kNow),
                    db::P(request.ThingID)};
  auto rows = co_await db_->Query(tx, kUpdate, std::move(params));
  // Success means only that the statement ran; a thing without a reminder also gives success with
  // nothing changed.
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

boost::asio::awaitable<Result<void>> ThingNotificationRepository::Delete(int64_t thing_id,
                                                                         db::Tx* tx) {
  db::Params params{db::P(thing_id)};
  // Deleting a reminder that does not exist is no error, so callers need not look for one first.
  auto rows = co_await db_->Query(tx, kDelete, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

}  // namespace cubbyhold::repositories
