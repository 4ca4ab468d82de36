#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/models/timestamp.h"

namespace cubbyhold::models {

// Which table a photograph row is in.
enum class PhotographOf { kThing, kPlace };

// One record of the trash as listed: what was deleted, how much came with it, who and when.
struct TrashRecord {
  int64_t ID = 0;
  std::string Kind;  // "thing", "place", "photograph", "tag" or "reminder"
  int64_t ItemID = 0;
  std::string Title;
  int64_t Things = 0;
  int64_t Places = 0;
  int64_t Photographs = 0;
  std::string DeletedBy;
  Timestamp DeletedAt;
};

// What a deletion through the cascade removed: the photograph files its rows named, in order,
// and the trash record that keeps the rows when the trash is on.
struct Deletion {
  std::vector<std::string> files;
  std::optional<int64_t> trash_id;
};

// A record taken out of the trash (restored or emptied) and the photograph files waiting in its
// trash directory.
struct TakenTrash {
  int64_t ID = 0;
  std::vector<std::string> files;
};

// The outcome of putting a trash record back.
struct TrashRestore {
  enum class Outcome { kRestored, kMissing, kRefused };
  Outcome outcome = Outcome::kRestored;
  std::string text;                 // for kRefused: what stands in the way
  std::vector<TakenTrash> records;  // for kRestored: the record and those restored with it
};

}  // namespace cubbyhold::models
