#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/models/timestamp.h"

namespace cubbyhold::models {

enum class RepeatUnit { kDay, kWeek, kMonth, kYear };
// Whether the next date counts along the series or from the moment the reminder was done.
enum class RepeatFrom { kDate, kDone };

struct RepeatRule {
  int64_t every = 1;
  RepeatUnit unit = RepeatUnit::kDay;
  RepeatFrom from = RepeatFrom::kDate;
  Timestamp series_start;  // the first date of the series the repeat counts along
};

// A thing's reminder: its date (thing_notification) and what is said beside it.
struct Reminder {
  int64_t ThingID = 0;
  Timestamp Date;
  std::string Note;
  std::optional<RepeatRule> Repeat;
  std::string Zone = "UTC";  // the wall clock the repeats and snoozes count on
  Timestamp UpdatedAt;
};

// One row of the upcoming list.
struct UpcomingReminder {
  Reminder Due;
  std::string ThingTitle;
  std::string PlacePath;             // "House / Kitchen"; "" for a thing in no place
  std::optional<std::string> Image;  // the stored name of the thing's first photograph
};

}  // namespace cubbyhold::models
