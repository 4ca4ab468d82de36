#pragma once

#include <string>
#include <vector>

#include "internal/models/reminder_delivery.h"
#include "internal/services/reminders/digest.h"

namespace cubbyhold::services::reminders {

// One user's digest as a webhook's JSON body: the digest's subject and plain text (what a
// receiver such as an ntfy topic shows as it is), and each reminder as a record:
// {"subject":...,"text":...,"reminders":[{"thing_id":1,"title":...,"place_path":...,
//  "date":"2027-01-01T09:00:00+01:00","note":...,"done_url":...,"snooze_url":...}]}
// The date is RFC 3339 on the user's wall clock; the two addresses are "" without links.
std::string ComposeWebhookBody(const models::ReminderSettings& settings,
                               const std::vector<models::DigestLine>& lines, const LinkFor& link);

}  // namespace cubbyhold::services::reminders
