/*
 * Decodes, validates and writes reminders for things. An add request names its thing in the body,
 * while an update carries only the date. Single answers go through RecordText with the short form,
 * and list answers go through ListText with the extended form, which adds the titles of the thing
 * and its place.
 */
#include "internal/dto/thing_notification.h"

#include <boost/json.hpp>
#include <utility>

#include "internal/base/json_text.h"
#include "internal/dto/list_text.h"

namespace cubbyhold::dto {

base::Result<void> Decode(const boost::json::object& object, AddThingNotificationRequest& out) {
  ObjectReader reader(object, "AddThingNotificationRequest");
  if (auto r = reader.Int("thing_id", out.ThingID); !r) return r;
  return reader.Text("notification_date", out.NotificationDate);
}

// A "thing_id" in this body is an unknown key here and is ignored, so an update cannot move a
// reminder to another thing through its body.
base::Result<void> Decode(const boost::json::object& object, UpdateThingNotificationRequest& out) {
  ObjectReader reader(object, "UpdateThingNotificationRequest");
  return reader.Text("notification_date", out.NotificationDate);
}

Validator Validate(const AddThingNotificationRequest& r) {
  Validator v;
  // An absent or null thing_id leaves the default 0, so it fails the same way as a 0 that was
  // sent.
  v.Required("AddThingNotificationRequest.ThingID", r.ThingID != 0);
  // Checks presence only: a text such as "tomorrow" passes, so a valid record does not yet prove
  // that the date can be parsed.
  v.Required("AddThingNotificationRequest.NotificationDate", !r.NotificationDate.empty());
  return v;
}

Validator Validate(const UpdateThingNotificationRequest& r) {
  Validator v;
  v.Required("UpdateThingNotificationRequest.NotificationDate", !r.NotificationDate.empty());
  return v;
}

void Write(base::JsonText& j, const ThingNotificationResponse& r) {
  j.BeginObject()
      .Key("id")
      .Int(r.ID)
      .Key("notification_date")
      .String(r.NotificationDate)
      .Key("created_at")
      .String(r.CreatedAt)
      .Key("updated_at")
      .String(r.UpdatedAt)
      .EndObject();
}

// The thing's id goes under "thing_id" here but under "id" in the short form, so a reader of both
// must not expect the same key.
void Write(base::JsonText& j, const ThingNotificationExtResponse& n) {
  j.BeginObject()
      .Key("thing_id")
      .Int(n.ThingID)
      .Key("place_id")
      .Int(n.PlaceID)
      .Key("thing_title")
      .String(n.ThingTitle)
      .Key("place_title")
      .String(n.PlaceTitle)
      .Key("notification_date")
      .String(n.NotificationDate)
      .Key("created_at")
      .String(n.CreatedAt)
      .Key("updated_at")
      .String(n.UpdatedAt)
      .EndObject();
}

std::string ToJsonText(const ThingNotificationResponse& r) { return RecordText(r); }

std::string ToJsonText(const ThingNotificationsExtResponse& r) {
  return ListText("notifications", r.Notifications, 224);
}

}  // namespace cubbyhold::dto
