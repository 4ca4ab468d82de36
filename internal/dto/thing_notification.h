#pragma once

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/json_text.h"
#include "internal/base/result.h"
#include "internal/dto/decode.h"

namespace cubbyhold::dto {

// Body of POST /api/v1/things/notifications. The date is RFC 3339 text, parsed by the mapper.
struct AddThingNotificationRequest {
  int64_t ThingID = 0;
  std::string NotificationDate;
};

// Body of PUT /api/v1/things/notifications/:thingId; the thing comes from the path.
struct UpdateThingNotificationRequest {
  std::string NotificationDate;
};

base::Result<void> Decode(const boost::json::object& object, AddThingNotificationRequest& out);
base::Result<void> Decode(const boost::json::object& object, UpdateThingNotificationRequest& out);
Validator Validate(const AddThingNotificationRequest& r);
Validator Validate(const UpdateThingNotificationRequest& r);

// A reminder has no id of its own: ID is the thing's.
struct ThingNotificationResponse {
  int64_t ID = 0;
  std::string NotificationDate;
  std::string CreatedAt;
  std::string UpdatedAt;
};

struct ThingNotificationExtResponse {
  int64_t ThingID = 0;
  int64_t PlaceID = 0;
  std::string ThingTitle;
  std::string PlaceTitle;
  std::string NotificationDate;
  std::string CreatedAt;
  std::string UpdatedAt;
};

// Never null: nothing due is [].
struct ThingNotificationsExtResponse {
  std::vector<ThingNotificationExtResponse> Notifications;
};

// Each answer's JSON text, written straight into one string (base::JsonText); Write puts one
// record into a text being written.
void Write(base::JsonText& j, const ThingNotificationResponse& r);
void Write(base::JsonText& j, const ThingNotificationExtResponse& r);
std::string ToJsonText(const ThingNotificationResponse& r);
std::string ToJsonText(const ThingNotificationsExtResponse& r);

}  // namespace cubbyhold::dto
