#pragma once

#include <cstdint>
#include <vector>

#include "internal/base/result.h"
#include "internal/dto/thing_notification.h"
#include "internal/models/records.h"
#include "internal/models/requests.h"

namespace cubbyhold::mappers {

// The body's date is parsed as RFC 3339 and keeps its offset; a parse failure is returned with
// the parser's text.
base::Result<models::AddThingNotificationRequest> ToAddThingNotificationRequest(
    const dto::AddThingNotificationRequest& request);
base::Result<models::UpdateThingNotificationRequest> ToUpdateThingNotificationRequest(
    int64_t thing_id, const dto::UpdateThingNotificationRequest& request);

// Times are written as the wall clock of the zone the record carries.
dto::ThingNotificationResponse ToThingNotificationResponse(
    const models::ThingNotification& notification);
dto::ThingNotificationExtResponse ToThingNotificationExtResponse(
    const models::ExtThingNotification& notification);
// One response per record, in the same order.
std::vector<dto::ThingNotificationExtResponse> ToThingNotificationsExtResponse(
    const std::vector<models::ExtThingNotification>& notifications);

}  // namespace cubbyhold::mappers
