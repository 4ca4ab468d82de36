#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/models/timestamp.h"

namespace cubbyhold::models {

// One change to be recorded: about a thing or about a place (exactly one of the two), what
// happened, and the value before and after as JSON object texts ("" where there is none). A
// value naming a place_id is recorded with the place's path of titles at the time.
struct Change {
  std::optional<int64_t> ThingID;
  std::optional<int64_t> PlaceID;
  std::string Action;
  std::string Old;
  std::string New;
};

// One recorded change as read back, with the current name of the user who made it ("" when
// that user is gone).
struct HistoryEntry {
  int64_t ID = 0;
  std::optional<int64_t> ThingID;
  std::optional<int64_t> PlaceID;
  std::optional<int64_t> UserID;
  std::string User;
  std::string Action;
  std::string Old;
  std::string New;
  Timestamp At;
};

// Which entries of a history to read, the newest first.
struct HistoryPage {
  int64_t Limit = 50;
  int64_t Offset = 0;
};

}  // namespace cubbyhold::models
