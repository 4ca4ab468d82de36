/*
 * Stores at most one reminder for a thing, split over two tables: thing_notification holds the
 * date, reminder_detail the note, repeat rule and zone. Each write changes both tables in one
 * statement, so they cannot drift apart halfway. Put, Move and Remove come in two forms: one can
 * join a caller's transaction, the other takes a Change and records it in the history within the
 * same statement. Readings begin with nine shared columns that ReadReminder decodes, and the
 * upcoming and calendar lists add title and place path after them.
 */
#include "internal/repositories/reminder.h"

#include <string>
#include <string_view>
#include <utility>

#include "internal/repositories/common.h"
#include "internal/repositories/history_insert.h"

namespace cubbyhold::repositories {

namespace db = services::db;
using base::Result;

namespace {

// The columns every reading shares, over thing_notification n left-joined to reminder_detail d.
#define CUBBYHOLD_REMINDER_COLUMNS                                                         \
  "n.thing_id, n.notification_date, coalesce(d.note, ''), d.repeat_every, d.repeat_unit, " \
  "d.repeat_from, d.series_start, coalesce(d.zone, 'UTC'), greatest(n.updated_at, d.updated_at) "

// The left join keeps a reminder that has a date but no details: it reads with an empty note, zone
// UTC and no repeat. The greatest of the two update times ignores a null, so the date row's time
// is used then.
constexpr std::string_view kGet =
    "SELECT " CUBBYHOLD_REMINDER_COLUMNS
    "FROM thing_notification n LEFT JOIN reminder_detail d ON d.thing_id = n.thing_id "
    "WHERE n.thing_id = $1";

// The date row first, so that the details' foreign key finds it at the end of the statement.
#define CUBBYHOLD_REMINDER_PUT                                                               \
  "WITH n AS (INSERT INTO thing_notification (thing_id, notification_date) VALUES ($1, $2) " \
  "ON CONFLICT (thing_id) DO UPDATE SET notification_date = EXCLUDED.notification_date, "    \
  "updated_at = now() RETURNING thing_id, notification_date, updated_at) "
// Overwrites every detail column. A reminder saved without a repeat thus writes nulls over an
// earlier rule and ends it. The thing's id comes from n, so details are written for the date row
// just stored.
#define CUBBYHOLD_REMINDER_PUT_DETAILS                                                       \
  "INSERT INTO reminder_detail (thing_id, note, repeat_every, repeat_unit, repeat_from, "    \
  "series_start, zone, updated_at) "                                                         \
  "SELECT thing_id, $3, $4::integer, $5::text, $6::text, $7::timestamptz, $8, now() FROM n " \
  "ON CONFLICT (thing_id) DO UPDATE SET note = EXCLUDED.note, "                              \
  "repeat_every = EXCLUDED.repeat_every, repeat_unit = EXCLUDED.repeat_unit, "               \
  "repeat_from = EXCLUDED.repeat_from, series_start = EXCLUDED.series_start, "               \
  "zone = EXCLUDED.zone, updated_at = now()"

// Has no RETURNING, so a successful run yields no rows to read; the Put that uses it looks only at
// the error.
constexpr std::string_view kPut = CUBBYHOLD_REMINDER_PUT CUBBYHOLD_REMINDER_PUT_DETAILS;
// The same with $9 to $12 the change (BindChange), answering the reminder as written.
constexpr std::string_view kPutRecorded = CUBBYHOLD_REMINDER_PUT
    ", d AS (" CUBBYHOLD_REMINDER_PUT_DETAILS
    " RETURNING thing_id, note, repeat_every, repeat_unit, repeat_from, series_start, zone, "
    "updated_at), "
    "change (thing_id, place_id, who, action, o, n, ord) AS (SELECT n.thing_id, NULL::bigint, "
    "$9::text, $10::text, nullif($11, '')::jsonb, nullif($12, '')::jsonb, 0 FROM n), "
    "h AS (" CUBBYHOLD_HISTORY_INSERT
    ") "
    "SELECT " CUBBYHOLD_REMINDER_COLUMNS "FROM n LEFT JOIN d ON d.thing_id = n.thing_id";

#undef CUBBYHOLD_REMINDER_PUT_DETAILS
#undef CUBBYHOLD_REMINDER_PUT

// Moves the date only if it still equals $2, so a caller working from an outdated reading changes
// nothing. Moving from day 1 to day 8 works once; the same call again finds day 8 stored and
// matches no row. A null $4 keeps the series start. The details are touched only for a thing in n,
// that is, when the date moved.
#define CUBBYHOLD_REMINDER_MOVE                                                               \
  "WITH n AS (UPDATE thing_notification SET notification_date = $3, updated_at = now() "      \
  "WHERE thing_id = $1 AND notification_date = $2 RETURNING thing_id), "                      \
  "d AS (UPDATE reminder_detail SET series_start = coalesce($4::timestamptz, series_start), " \
  "updated_at = now() WHERE thing_id IN (SELECT thing_id FROM n)) "

// The count yields one row even when nothing moved, which lets Move read row 0 without checking
// the size. It is 0 or 1, as thing_id is unique.
constexpr std::string_view kMove = CUBBYHOLD_REMINDER_MOVE "SELECT count(*) FROM n";
// The same with $5 to $8 the change (BindChange), recorded only when the date moved.
constexpr std::string_view kMoveRecorded = CUBBYHOLD_REMINDER_MOVE
    ", change (thing_id, place_id, who, action, o, n, ord) AS (SELECT n.thing_id, NULL::bigint, "
    "$5::text, $6::text, nullif($7, '')::jsonb, nullif($8, '')::jsonb, 0 FROM n), "
    "h AS (" CUBBYHOLD_HISTORY_INSERT ") SELECT count(*) FROM n";

#undef CUBBYHOLD_REMINDER_MOVE

// Picks and locks the date row first, so that the details and the date go together or not at all.
// A null $2 matches whatever date is stored; otherwise the date must equal it. If another
// transaction is changing the row, the lock waits for it, and a date that no longer matches is
// left alone at the default isolation level.
#define CUBBYHOLD_REMINDER_REMOVE                                           \
  "WITH n AS (SELECT thing_id FROM thing_notification WHERE thing_id = $1 " \
  "AND ($2::timestamptz IS NULL OR notification_date = $2) FOR UPDATE), "   \
  "d AS (DELETE FROM reminder_detail WHERE thing_id IN (SELECT thing_id FROM n)) "

// The outer statement deletes the date row, so the command status counts date rows and not
// details; Remove depends on that.
constexpr std::string_view kRemove = CUBBYHOLD_REMINDER_REMOVE
    "DELETE FROM thing_notification WHERE thing_id IN (SELECT thing_id FROM n)";
// The same with $3 to $6 the change (BindChange), recorded only when the date went.
constexpr std::string_view kRemoveRecorded = CUBBYHOLD_REMINDER_REMOVE
    ", r AS (DELETE FROM thing_notification WHERE thing_id IN (SELECT thing_id FROM n) "
    "RETURNING thing_id), "
    "change (thing_id, place_id, who, action, o, n, ord) AS (SELECT r.thing_id, NULL::bigint, "
    "$3::text, $4::text, nullif($5, '')::jsonb, nullif($6, '')::jsonb, 0 FROM r), "
    "h AS (" CUBBYHOLD_HISTORY_INSERT ") SELECT count(*) FROM r";

#undef CUBBYHOLD_REMINDER_REMOVE

// A place walked down from the top of the tree; a place on a cycle is reached from no top and
// so has no path.
constexpr std::string_view kUpcoming =
    "WITH RECURSIVE path (id, path) AS ("
    "SELECT id, title FROM place WHERE parent_id IS NULL "
    "UNION ALL "
    "SELECT p.id, path.path || ' / ' || p.title FROM place p JOIN path ON p.parent_id = path.id) "
    "SELECT " CUBBYHOLD_REMINDER_COLUMNS
    ", t.title, coalesce(path.path, ''), "
    "(SELECT i.image FROM thing_image i WHERE i.thing_id = n.thing_id ORDER BY i.id LIMIT 1) "
    "FROM thing_notification n JOIN thing t ON t.id = n.thing_id "
    "LEFT JOIN reminder_detail d ON d.thing_id = n.thing_id "
    "LEFT JOIN place_thing pt ON pt.thing_id = n.thing_id "
    "LEFT JOIN path ON path.id = pt.place_id "
    "WHERE n.notification_date < $1 ORDER BY n.notification_date, n.thing_id";

// The subtree walk stops at a place already reached, so a cycle cannot hold it.
constexpr std::string_view kCalendar =
    "WITH RECURSIVE path (id, path) AS ("
    "SELECT id, title FROM place WHERE parent_id IS NULL "
    "UNION ALL "
    "SELECT p.id, path.path || ' / ' || p.title FROM place p JOIN path ON p.parent_id = path.id), "
    "subtree (id) AS ("
    "SELECT id FROM place WHERE id = $2 "
    "UNION "
    "SELECT p.id FROM place p JOIN subtree ON p.parent_id = subtree.id) "
    "SELECT " CUBBYHOLD_REMINDER_COLUMNS
    ", t.title, coalesce(path.path, '') "
    "FROM thing_notification n JOIN thing t ON t.id = n.thing_id "
    "LEFT JOIN reminder_detail d ON d.thing_id = n.thing_id "
    "LEFT JOIN place_thing pt ON pt.thing_id = n.thing_id "
    "LEFT JOIN path ON path.id = pt.place_id "
    "WHERE ($1::bigint IS NULL OR EXISTS (SELECT 1 FROM thing_tag tt "
    "WHERE tt.thing_id = n.thing_id AND tt.tag_id = $1)) "
    "AND ($2::bigint IS NULL OR pt.place_id IN (SELECT id FROM subtree)) "
    "ORDER BY n.notification_date, n.thing_id";

#undef CUBBYHOLD_REMINDER_COLUMNS

// These words are what repeat_unit stores, and ReadReminder translates them back. A new unit has
// to be added in both places, or it is written and read as a day. The last return serves a value
// outside the enumerators.
std::string_view UnitText(models::RepeatUnit unit) {
  switch (unit) {
    case models::RepeatUnit::kDay:
      return "day";
    case models::RepeatUnit::kWeek:
      return "week";
    case models::RepeatUnit::kMonth:
      return "month";
    case models::RepeatUnit::kYear:
      return "year";
  }
  return "day";
}

// The nine shared columns, from col 0.
Result<models::Reminder> ReadReminder(const db::Rows& rows, int r) {
  models::Reminder out;
  if (auto read = ReadRow(rows, r, out.ThingID, out.Date, out.Note); !read) return read.error();
  // A null repeat_every marks a reminder that does not repeat; columns 4 to 6 are then not read
  // and Repeat stays empty.
  if (!rows.IsNull(r, 3)) {
    models::RepeatRule repeat;
    if (auto read = ReadColumn(rows, r, 3, repeat.every); !read) return read.error();
    const std::string_view unit = rows.Text(r, 4);
    // The reverse of UnitText. Text other than week, month or year is taken as day, and in the
    // next field text other than done is taken as the date, so unexpected text does not fail the
    // reading.
    repeat.unit = unit == "week"    ? models::RepeatUnit::kWeek
                  : unit == "month" ? models::RepeatUnit::kMonth
                  : unit == "year"  ? models::RepeatUnit::kYear
                                    : models::RepeatUnit::kDay;
    repeat.from = rows.Text(r, 5) == "done" ? models::RepeatFrom::kDone : models::RepeatFrom::kDate;
    if (auto read = ReadColumn(rows, r, 6, repeat.series_start); !read) return read.error();
    out.Repeat = repeat;
  }
  // The query replaces a null zone with UTC, so this column needs no null check.
  out.Zone = std::string(rows.Text(r, 7));
  if (auto read = ReadColumn(rows, r, 8, out.UpdatedAt); !read) return read.error();
  return out;
}

}  // namespace

boost::asio::awaitable<Result<models::Reminder>> ReminderRepository::Get(int64_t thing_id) {
  db::Params params{db::P(thing_id)};
  auto rows = co_await db_->Query(kGet, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return ReadReminder(*rows, 0);
}

namespace {

// The parameters of kPut, $1 to $8.
db::Params PutParams(const models::Reminder& reminder) {
  // The order is the placeholder order of kPut. The four repeat values are present or null
  // together, which ReadReminder relies on when it tests only the first. A repeat every 2 weeks
  // counted from completion binds 2, week, done and the series start; without a repeat all four
  // are null.
  const auto& repeat = reminder.Repeat;
  return db::Params{
      db::P(reminder.ThingID),
      db::P(db::FormatTimestampParam(reminder.Date)),
      db::P(reminder.Note),
      repeat ? db::P(repeat->every) : std::nullopt,
      repeat ? db::P(UnitText(repeat->unit)) : std::nullopt,
      repeat ? db::P(repeat->from == models::RepeatFrom::kDone ? "done" : "date") : std::nullopt,
      repeat ? db::P(db::FormatTimestampParam(repeat->series_start)) : std::nullopt,
      db::P(reminder.Zone)};
}

}  // namespace

// Creates the reminder or replaces the whole of an existing one, without a history entry.
boost::asio::awaitable<Result<void>> ReminderRepository::Put(models::Reminder reminder,
                                                             db::Tx* tx) {
  auto rows = co_await db_->Query(tx, kPut, PutParams(reminder));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

// The answer is built from what the two upserts return. Selecting from the tables in the same
// statement would show the rows as they were before it.
boost::asio::awaitable<Result<models::Reminder>> ReminderRepository::Put(models::Reminder reminder,
                                                                         models::Change change,
                                                                         std::string by) {
  db::Params params = PutParams(reminder);
  // Has to follow PutParams: its four values (user, action, value before, value after) take $9 to
  // $12. An empty before or after value is stored as null.
  BindChange(params, std::move(change), std::move(by));
  auto rows = co_await db_->Query(kPutRecorded, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return ReadReminder(*rows, 0);
}

// Answers false, not an error, when the thing has no reminder or its date is no longer from.
// Without series_start the stored start is kept.
boost::asio::awaitable<Result<bool>> ReminderRepository::Move(
    int64_t thing_id, models::Timestamp from, models::Timestamp to,
    std::optional<models::Timestamp> series_start, db::Tx* tx) {
  db::Params params{db::P(thing_id), db::P(db::FormatTimestampParam(from)),
                    db::P(db::FormatTimestampParam(to)),
                    series_start ? db::P(db::FormatTimestampParam(*series_start)) : std::nullopt};
  auto rows = co_await db_->Query(tx, kMove, std::move(params));
  if (!rows) co_return rows.error();
  co_return rows->Text(0, 0) != "0";
}

// Without on, removes the reminder whatever its date; with it, only a reminder still set to that
// date. False means that nothing matched.
boost::asio::awaitable<Result<bool>> ReminderRepository::Remove(int64_t thing_id,
                                                                std::optional<models::Timestamp> on,
                                                                db::Tx* tx) {
  db::Params params{db::P(thing_id), on ? db::P(db::FormatTimestampParam(*on)) : std::nullopt};
  auto rows = co_await db_->Query(tx, kRemove, std::move(params));
  if (!rows) co_return rows.error();
  // The status ends in the number of deleted date rows, so one removed reminder gives DELETE 1.
  co_return rows->CommandStatus() != "DELETE 0";
}

// Moves under the same condition as the other overload, but takes no transaction: the move and its
// history entry are one statement of their own.
boost::asio::awaitable<Result<bool>> ReminderRepository::Move(
    int64_t thing_id, models::Timestamp from, models::Timestamp to,
    std::optional<models::Timestamp> series_start, models::Change change, std::string by) {
  db::Params params{db::P(thing_id), db::P(db::FormatTimestampParam(from)),
                    db::P(db::FormatTimestampParam(to)),
                    series_start ? db::P(db::FormatTimestampParam(*series_start)) : std::nullopt};
  // The move itself uses $1 to $4, with a null holding the place of an absent series start, so the
  // change lands on $5 to $8.
  BindChange(params, std::move(change), std::move(by));
  auto rows = co_await db_->Query(kMoveRecorded, std::move(params));
  if (!rows) co_return rows.error();
  co_return rows->Text(0, 0) != "0";
}

// Here the date is required, so a reminder that was meanwhile moved is neither removed nor
// recorded.
boost::asio::awaitable<Result<bool>> ReminderRepository::Remove(int64_t thing_id,
                                                                models::Timestamp on,
                                                                models::Change change,
                                                                std::string by) {
  db::Params params{db::P(thing_id), db::P(db::FormatTimestampParam(on))};
  BindChange(params, std::move(change), std::move(by));
  auto rows = co_await db_->Query(kRemoveRecorded, std::move(params));
  if (!rows) co_return rows.error();
  // The recorded statement ends in a SELECT, so its command status says nothing about deletions;
  // the count of deleted date rows is read instead.
  co_return rows->Text(0, 0) != "0";
}

// Decodes the rows of UpcomingRows, so both answer the same reminders in the same order. Columns 9
// to 11, after the shared nine, are title, place path and first photograph.
boost::asio::awaitable<Result<std::vector<models::UpcomingReminder>>> ReminderRepository::Upcoming(
    models::Timestamp until) {
  auto rows = co_await UpcomingRows(until);
  if (!rows) co_return rows.error();
  std::vector<models::UpcomingReminder> out;
  out.reserve(static_cast<std::size_t>(rows->Size()));
  for (int r = 0; r < rows->Size(); ++r) {
    auto reminder = ReadReminder(*rows, r);
    if (!reminder) co_return reminder.error();
    models::UpcomingReminder item{std::move(*reminder), std::string(rows->Text(r, 9)),
                                  std::string(rows->Text(r, 10)), std::nullopt};
    // Null when the thing has no photograph; Image then stays empty.
    if (!rows->IsNull(r, 11)) item.Image = std::string(rows->Text(r, 11));
    out.push_back(std::move(item));
  }
  co_return out;
}

// The bound is exclusive and there is no lower one: a reminder exactly at until is left out, while
// overdue ones are included, earliest first. Callers depend on the column order of kUpcoming, as
// Upcoming does.
boost::asio::awaitable<Result<db::Rows>> ReminderRepository::UpcomingRows(models::Timestamp until) {
  db::Params params{db::P(db::FormatTimestampParam(until))};
  co_return co_await db_->Query(kUpcoming, std::move(params));
}

// An absent filter is bound as null and switches its condition off; given both, a thing must
// satisfy both. The place filter covers the subtree: if place 7 lies in place 3, asking for 3 also
// finds things kept in 7. Things without a place drop out once a place is given. Dates are not
// limited.
boost::asio::awaitable<Result<std::vector<models::UpcomingReminder>>> ReminderRepository::Calendar(
    std::optional<int64_t> tag_id, std::optional<int64_t> place_id) {
  db::Params params{tag_id ? db::P(*tag_id) : std::nullopt,
                    place_id ? db::P(*place_id) : std::nullopt};
  auto rows = co_await db_->Query(kCalendar, std::move(params));
  if (!rows) co_return rows.error();
  std::vector<models::UpcomingReminder> out;
  out.reserve(static_cast<std::size_t>(rows->Size()));
  for (int r = 0; r < rows->Size(); ++r) {
    auto reminder = ReadReminder(*rows, r);
    if (!reminder) co_return reminder.error();
    // kCalendar selects no photograph, so there is no column 11 to read and the image is left
    // empty.
    out.push_back({std::move(*reminder), std::string(rows->Text(r, 9)),
                   std::string(rows->Text(r, 10)), std::nullopt});
  }
  co_return out;
}

}  // namespace cubbyhold::repositories
