#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/models/timestamp.h"

namespace cubbyhold::models {

// Request records passed to repositories. Several share their names with HTTP body records of
// internal/dto; these are the repository side.

struct AddPlaceRequest {
  std::string Title;
  std::optional<int64_t> ParentID;
};

struct UpdatePlaceRequest {
  int64_t ID = 0;
  std::string Title;
  std::optional<int64_t> ParentID;
};

struct AddPlaceThingRequest {
  int64_t PlaceID = 0;
  int64_t ThingID = 0;
};

struct UpdatePlaceThingRequest {
  int64_t ThingID = 0;
  int64_t PlaceID = 0;
};

struct AddThingRequest {
  std::string Title;
  std::string Description;
};

struct UpdateThingRequest {
  int64_t ID = 0;
  std::string Title;
  std::string Description;
};

struct AddTagRequest {
  std::string Title;
  std::string Style;
};

struct UpdateTagRequest {
  int64_t ID = 0;
  std::string Title;
  std::string Style;
};

struct AddThingTagRequest {
  int64_t ThingID = 0;
  int64_t TagID = 0;
};

struct DeleteThingTagRequest {
  int64_t ThingID = 0;
  int64_t TagID = 0;
};

struct AddPlaceImageRequest {
  int64_t PlaceID = 0;
  std::string Image;
};

struct AddThingImageRequest {
  int64_t ThingID = 0;
  std::string Image;
};

// Reminder dates keep the offset the client gave them.
struct AddThingNotificationRequest {
  int64_t ThingID = 0;
  Timestamp NotificationDate;
};

struct UpdateThingNotificationRequest {
  int64_t ThingID = 0;
  Timestamp NotificationDate;
};

struct UpdateUserRequest {
  int64_t ID = 0;
  std::optional<std::string> Username;
  std::optional<std::string> Password;
};

}  // namespace cubbyhold::models
