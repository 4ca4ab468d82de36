#pragma once

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/result.h"

namespace cubbyhold::dto {

// Body and answer of /api/v1/reminders/settings.
struct ReminderSettingsRecord {
  std::string Email;
  std::string Zone = "UTC";
  std::optional<int64_t> DigestHour;
  int64_t LeadDays = 0;
  std::vector<std::string> Webhooks;
};

// A failure names the member: "webhooks: not a list of texts".
base::Result<void> Decode(const boost::json::object& object, ReminderSettingsRecord& out);
std::string ToJsonText(const ReminderSettingsRecord& r);

struct DeliveryRecordResponse {
  int64_t ThingID = 0;
  std::string ThingTitle;
  std::string Occurrence;
  std::string Channel;
  std::string State;
  int64_t Attempts = 0;
  std::string Outcome;
  std::string UpdatedAt;
};

// {"deliveries":[...]}, never null.
std::string ToJsonText(const std::vector<DeliveryRecordResponse>& list);

}  // namespace cubbyhold::dto
