#pragma once

#include <cstdint>
#include <map>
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
  std::optional<int64_t> Quantity;
  std::optional<int64_t> Minimum;
  // The field values by field id, as text: a text or choice as it is, a number as written, a
  // date as YYYY-MM-DD, true or false, an address.
  std::map<int64_t, std::string> FieldValues;
};

// A field of things, as a column of the export.
struct ExportField {
  int64_t ID = 0;
  std::string Name;
};

}  // namespace cubbyhold::models
