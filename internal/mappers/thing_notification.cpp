/*
 * Converts notification bodies into request models and notification records into responses. The
 * incoming direction can fail, since the date arrives as text and must parse; the outgoing
 * direction has no failure path and formats times back to text.
 */
#include "internal/mappers/thing_notification.h"

#include "internal/helpers/time_text.h"

namespace cubbyhold::mappers {

base::Result<models::AddThingNotificationRequest> ToAddThingNotificationRequest(
    const dto::AddThingNotificationRequest& request) {
  auto date = helpers::ParseRFC3339(request.NotificationDate);
  // The error leaves here before any request is built, and *date may be read only after this
  // check.
  if (!date) return date.error();
  return models::AddThingNotificationRequest{request.ThingID, *date};
}

// The thing ID comes from the caller as a separate argument, whereas the add request takes it from
// the body.
base::Result<models::UpdateThingNotificationRequest> ToUpdateThingNotificationRequest(
    int64_t thing_id, const dto::UpdateThingNotificationRequest& request) {
  auto date = helpers::ParseRFC3339(request.NotificationDate);
  if (!date) return date.error();
  return models::UpdateThingNotificationRequest{thing_id, *date};
}

dto::ThingNotificationResponse ToThingNotificationResponse(
    const models::ThingNotification& notification) {
  return dto::ThingNotificationResponse{
      notification.ThingID, helpers::FormatTime(notification.NotificationDate),
      helpers::FormatTime(notification.CreatedAt), helpers::FormatTime(notification.UpdatedAt)};
}

dto::ThingNotificationExtResponse ToThingNotificationExtResponse(
    const models::ExtThingNotification& notification) {
  // Values go in by position: the two IDs, the two titles, then the three times, with thing before
  // place in each pair.
  return dto::ThingNotificationExtResponse{notification.ThingID,
                                           notification.PlaceID,
                                           notification.ThingTitle,
                                           notification.PlaceTitle,
                                           helpers::FormatTime(notification.NotificationDate),
                                           helpers::FormatTime(notification.CreatedAt),
                                           helpers::FormatTime(notification.UpdatedAt)};
}

std::vector<dto::ThingNotificationExtResponse> ToThingNotificationsExtResponse(
    const std::vector<models::ExtThingNotification>& notifications) {
  std::vector<dto::ThingNotificationExtResponse> out;
  out.reserve(notifications.size());
  for (const auto& n : notifications) out.push_back(ToThingNotificationExtResponse(n));
  return out;
}

}  // namespace cubbyhold::mappers
