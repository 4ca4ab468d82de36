#pragma once

#include <chrono>
#include <cstdint>

#include "internal/models/reminder.h"

namespace date {
class time_zone;
}

// Reminder dates counted on a zone's wall clock, so that "every month on the 31st" and a change
// of daylight-saving time land on the intended local day and hour. A null zone is UTC.
namespace cubbyhold::services::reminders {

using Seconds = std::chrono::sys_seconds;

// The local date and time of t moved by count units: months and years keep the day of the
// month, or take the month's last day where it has fewer; a local time that does not exist
// (a clock jumped forward) becomes the moment of the jump, one that exists twice the earlier.
Seconds AddLocal(const date::time_zone* zone, Seconds t, models::RepeatUnit unit, int64_t count);

// The date a done reminder moves to: along the series, its first date after both the current
// date and now; from done, one step after now at the current date's local time of day.
Seconds NextOccurrence(const date::time_zone* zone, const models::RepeatRule& repeat,
                       Seconds current, Seconds now);

}  // namespace cubbyhold::services::reminders
