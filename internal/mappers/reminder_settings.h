#pragma once

#include <cstdint>
#include <vector>

#include "internal/base/result.h"
#include "internal/dto/reminder_settings.h"
#include "internal/models/reminder_delivery.h"
#include "internal/models/request_locals.h"

namespace cubbyhold::mappers {

inline constexpr std::size_t kMostWebhooks = 5;

// The settings a PUT asks for; a failure names the field ("zone: not an IANA time zone").
base::Result<models::ReminderSettings> ToReminderSettings(int64_t user_id,
                                                          const dto::ReminderSettingsRecord& r);
dto::ReminderSettingsRecord ToReminderSettingsRecord(const models::ReminderSettings& s);
std::vector<dto::DeliveryRecordResponse> ToDeliveryRecords(
    const models::RequestLocals& c, std::vector<models::DeliveryRecord> list);

}  // namespace cubbyhold::mappers
