#pragma once

#include <functional>
#include <string>
#include <vector>

#include "internal/models/field.h"
#include "internal/models/reminder_delivery.h"
#include "internal/services/reminders/links.h"

namespace cubbyhold::services::reminders {

struct Digest {
  std::string subject;
  std::string text;
  std::string html;
};

// The address of one line's action link; empty when the service has no public address.
using LinkFor = std::function<std::string(const models::DigestLine&, LinkAction)>;

// One user's digest: a subject that says how many things are due, one line per reminder
// (title, place path, date on the user's wall clock, note) with its Done and Snooze-a-week
// links, or, without links, one sentence saying why there are none; then, when some things are
// running low, one line for each (title, place path, how many are left of the minimum).
Digest ComposeDigest(const models::ReminderSettings& settings,
                     const std::vector<models::DigestLine>& lines, const LinkFor& link,
                     const std::vector<models::LowThing>& low);

// The date of a reminder as the user's wall clock shows it: "2027-01-01 09:00 CET".
std::string LocalDate(const std::string& zone_name, models::Timestamp t);

}  // namespace cubbyhold::services::reminders
