#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/dto/reminder.h"
#include "internal/models/reminder.h"
#include "internal/models/request_locals.h"

namespace cubbyhold::mappers {

inline constexpr std::size_t kMostNoteCodePoints = 500;
inline constexpr int64_t kMostRepeatEvery = 1000;

// The zone the request's Timezone header names when the zone database knows it, else "UTC":
// the wall clock a reminder set by this request repeats on.
std::string RequestZoneName(const models::RequestLocals& c);

// The reminder a PUT asks for; a failure names the field ("note: at most 500 characters").
base::Result<models::Reminder> ToReminder(int64_t thing_id, const dto::PutReminderRequest& request,
                                          std::string zone);

// The answers, with times shown in the zone of the request's Timezone header (as the other
// answers show them).
dto::ReminderResponse ToReminderResponse(const models::RequestLocals& c, models::Reminder reminder);
std::vector<dto::UpcomingReminderResponse> ToUpcomingResponse(
    const models::RequestLocals& c, std::vector<models::UpcomingReminder> list);

}  // namespace cubbyhold::mappers
