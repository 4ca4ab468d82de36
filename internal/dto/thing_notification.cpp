#include "internal/dto/thing_notification.h"

#include <boost/json.hpp>
#include <utility>

namespace cubbyhold::dto {

base::Result<void> Decode(const boost::json::object& object, AddThingNotificationRequest& out) {
  ObjectReader reader(object, "AddThingNotificationRequest");
  if (auto r = reader.Int("thing_id", out.ThingID); !r) return r;
  return reader.Text("notification_date", out.NotificationDate);
}

base::Result<void> Decode(const boost::json::object& object, UpdateThingNotificationRequest& out) {
  ObjectReader reader(object, "UpdateThingNotificationRequest");
  return reader.Text("notification_date", out.NotificationDate);
}

Validator Validate(const AddThingNotificationRequest& r) {
  Validator v;
  v.Required("AddThingNotificationRequest.ThingID", r.ThingID != 0);
  v.Required("AddThingNotificationRequest.NotificationDate", !r.NotificationDate.empty());
  return v;
}

Validator Validate(const UpdateThingNotificationRequest& r) {
  Validator v;
  v.Required("UpdateThingNotificationRequest.NotificationDate", !r.NotificationDate.empty());
  return v;
}

boost::json::value ToJson(const ThingNotificationResponse& r) {
  boost::json::object o;
  o.reserve(4);
  o.emplace("id", r.ID);
  o.emplace("notification_date", r.NotificationDate);
  o.emplace("created_at", r.CreatedAt);
  o.emplace("updated_at", r.UpdatedAt);
  return o;
}

boost::json::value ToJson(const ThingNotificationExtResponse& r, boost::json::storage_ptr sp) {
  boost::json::object o(std::move(sp));
  o.reserve(7);
  o.emplace("thing_id", r.ThingID);
  o.emplace("place_id", r.PlaceID);
  o.emplace("thing_title", r.ThingTitle);
  o.emplace("place_title", r.PlaceTitle);
  o.emplace("notification_date", r.NotificationDate);
  o.emplace("created_at", r.CreatedAt);
  o.emplace("updated_at", r.UpdatedAt);
  return o;
}

boost::json::value ToJson(const ThingNotificationsExtResponse& r) {
  boost::json::array list;
  list.reserve(r.Notifications.size());
  for (const auto& n : r.Notifications) list.push_back(ToJson(n, list.storage()));
  boost::json::object o;
  o.emplace("notifications", std::move(list));
  return o;
}

}  // namespace cubbyhold::dto
