#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/models/timestamp.h"

namespace cubbyhold::models {

// One thing with everything an export shows of it.
struct ThingExport {
  int64_t ID = 0;
  std::string Title;
  std::string Description;
  std::string PlacePath;  // the titles from the top of the tree down, "House / Kitchen"
  std::vector<std::string> Tags;
  std::optional<Timestamp> Reminder;
  std::vector<std::string> Images;  // stored names, which are their URL paths
  Timestamp CreatedAt;
  Timestamp UpdatedAt;
  std::string ReminderNote;  // "" without a reminder or a note
};

}  // namespace cubbyhold::models
