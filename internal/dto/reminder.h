#pragma once

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/json_text.h"
#include "internal/base/result.h"

namespace cubbyhold::dto {

struct RepeatRecord {
  int64_t Every = 0;
  std::string Unit;  // day, week, month, year
  std::string From;  // date, done
};

// Body of PUT /api/v1/things/:thingId/reminder: the date (RFC 3339), an optional note and an
// optional repeat (null or absent: none).
struct PutReminderRequest {
  std::string Date;
  std::string Note;
  std::optional<RepeatRecord> Repeat;
};

// Body of POST /api/v1/things/:thingId/reminder/snooze.
struct SnoozeReminderRequest {
  int64_t Days = 0;
};

// A failure names the member: "repeat.every: not an integer".
base::Result<void> Decode(const boost::json::object& object, PutReminderRequest& out);
base::Result<void> Decode(const boost::json::object& object, SnoozeReminderRequest& out);

struct ReminderResponse {
  int64_t ThingID = 0;
  std::string Date;
  std::string Note;
  std::optional<RepeatRecord> Repeat;
  std::string Zone;
  std::string UpdatedAt;
};

struct UpcomingReminderResponse {
  int64_t ThingID = 0;
  std::string ThingTitle;
  std::string PlacePath;
  std::string Date;
  std::string Note;
  std::optional<RepeatRecord> Repeat;
  std::optional<std::string> Picture;
};

void Write(base::JsonText& j, const ReminderResponse& r);
void Write(base::JsonText& j, const UpcomingReminderResponse& r);
std::string ToJsonText(const ReminderResponse& r);
// {"reminders":[...]}, never null.
std::string ToJsonText(const std::vector<UpcomingReminderResponse>& list);

}  // namespace cubbyhold::dto
