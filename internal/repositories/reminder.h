#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/history.h"
#include "internal/models/reminder.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// A reminder as one record: the date of thing_notification and the note and repeat of
// reminder_detail (table of its own beside the date, one row per reminder).
class ReminderRepository {
 public:
  explicit ReminderRepository(std::shared_ptr<services::db::Pool> db) : db_(std::move(db)) {}

  // The thing's reminder (a date without details reads as no note and no repeat), or the
  // no-rows error.
  boost::asio::awaitable<base::Result<models::Reminder>> Get(int64_t thing_id);
  // Creates or replaces the date and the details in one statement. An unknown thing fails
  // with the database's foreign-key violation.
  boost::asio::awaitable<base::Result<void>> Put(models::Reminder reminder,
                                                 services::db::Tx* tx = nullptr);
  // The same with the change in the thing's history by the user of that name, in the same
  // statement; the reminder as written.
  boost::asio::awaitable<base::Result<models::Reminder>> Put(models::Reminder reminder,
                                                             models::Change change, std::string by);
  // Moves the date from `from` to `to` (and the series' start with it when given); false when
  // the reminder is gone or no longer on `from`, so that two movers cannot both move it.
  boost::asio::awaitable<base::Result<bool>> Move(int64_t thing_id, models::Timestamp from,
                                                  models::Timestamp to,
                                                  std::optional<models::Timestamp> series_start,
                                                  services::db::Tx* tx = nullptr);
  // Removes the date and its details, on the caller's transaction when given; with `on`, only
  // while the date is still that. False when there was nothing to remove.
  boost::asio::awaitable<base::Result<bool>> Remove(int64_t thing_id,
                                                    std::optional<models::Timestamp> on = {},
                                                    services::db::Tx* tx = nullptr);
  // Move and Remove (while the date is still `on`) with the change in the thing's history by the
  // user of that name, recorded in the same statement only when the date moved or went.
  boost::asio::awaitable<base::Result<bool>> Move(int64_t thing_id, models::Timestamp from,
                                                  models::Timestamp to,
                                                  std::optional<models::Timestamp> series_start,
                                                  models::Change change, std::string by);
  boost::asio::awaitable<base::Result<bool>> Remove(int64_t thing_id, models::Timestamp on,
                                                    models::Change change, std::string by);
  // The reminders dated before `until`, the oldest first (so those overdue lead), with the
  // thing's title, place path and first photograph.
  boost::asio::awaitable<base::Result<std::vector<models::UpcomingReminder>>> Upcoming(
      models::Timestamp until);
  // The same as rows: thing_id, date, note, repeat every, unit, from, series start, zone,
  // updated_at, thing title, place path, photograph (or NULL).
  boost::asio::awaitable<base::Result<services::db::Rows>> UpcomingRows(models::Timestamp until);
  // Every reminder, as the upcoming list has them (without photographs), of the things that
  // carry the tag and lie in the place's subtree when those are given.
  boost::asio::awaitable<base::Result<std::vector<models::UpcomingReminder>>> Calendar(
      std::optional<int64_t> tag_id, std::optional<int64_t> place_id);

 private:
  std::shared_ptr<services::db::Pool> db_;
};

}  // namespace cubbyhold::repositories
