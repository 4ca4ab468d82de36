#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/models/timestamp.h"

namespace cubbyhold::models {

// Domain records, as the repositories read them.

struct Place {
  int64_t ID = 0;
  std::string Title;
  std::optional<int64_t> ParentID;  // absent for a place at the top of the tree
  Timestamp CreatedAt;
  Timestamp UpdatedAt;
};

// A read together with the committed writes to the tables it was read from, counted in the same
// statement (its entity tag).
template <class T>
struct Counted {
  T Value;
  int64_t Writes = 0;
};

struct Thing {
  int64_t ID = 0;
  int64_t PlaceID = 0;  // read from the link table
  std::string Title;
  std::string Description;
  Timestamp CreatedAt;
  Timestamp UpdatedAt;
};

struct Tag {
  int64_t ID = 0;
  std::string Title;
  std::string Style;
  Timestamp CreatedAt;
  Timestamp UpdatedAt;
};

// One attachment of a tag to a thing.
struct ThingTag : Tag {
  int64_t ThingID = 0;
};

struct PlaceThing {
  int64_t PlaceID = 0;
  int64_t ThingID = 0;
  Timestamp CreatedAt;
};

struct Image {
  int64_t ID = 0;
  std::optional<int64_t> ThingID;  // present for an image of a thing
  std::optional<int64_t> PlaceID;  // present for an image of a place
  std::string Image;               // the file's path below the public web directory
  Timestamp CreatedAt;
};

struct ThingNotification {
  int64_t ThingID = 0;
  Timestamp NotificationDate;
  Timestamp CreatedAt;
  Timestamp UpdatedAt;
};

struct ExtThingNotification {
  int64_t ThingID = 0;
  int64_t PlaceID = 0;
  std::string ThingTitle;
  std::string PlaceTitle;
  Timestamp NotificationDate;
  Timestamp CreatedAt;
  Timestamp UpdatedAt;
};

struct User {
  int64_t ID = 0;
  std::string Username;
  std::string Password;  // the stored bcrypt hash
  Timestamp CreatedAt;
  Timestamp UpdatedAt;
  Timestamp NameSetAt;  // when the row got its current name: at creation or the last rename
};

// What deleting a place's rows came to: the place is gone with everything kept in it (and
// files names the photograph files to remove once that is committed), or nothing was deleted
// because there is no such place or it has places of its own.
struct PlaceDeletion {
  enum class Outcome { kDeleted, kMissing, kHasChildren };
  Outcome outcome = Outcome::kDeleted;
  std::vector<std::string> files;
  std::optional<int64_t> trash_id;  // the record that keeps the rows, with the trash on
};

}  // namespace cubbyhold::models
