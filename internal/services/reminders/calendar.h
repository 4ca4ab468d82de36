#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/models/reminder.h"

namespace cubbyhold::services::reminders {

// The reminders as one RFC 5545 VCALENDAR: one VEVENT per reminder with a UID that stays while
// the thing does ("thing-12@cubbyhold"), the date in UTC, the thing's title as the summary, its
// place path and note as the description, an RRULE for a repeat (counted from the current date)
// and, with a public address, a URL to the thing in the app.
std::string ComposeCalendar(const std::vector<models::UpcomingReminder>& reminders,
                            std::string_view public_url);

}  // namespace cubbyhold::services::reminders
