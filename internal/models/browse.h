#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/models/find.h"
#include "internal/models/records.h"
#include "internal/models/timestamp.h"

namespace cubbyhold::models {

// How a list of things is ordered: by title in the reader's language, newest first, most
// recently changed first, or by reminder date (things without one last); the id breaks ties.
enum class ThingOrder { kTitle, kNewest, kChanged, kReminder };

// A thing as a list of things shows it: the thing, its first photograph and its reminder date.
struct ListedThing {
  Thing thing;
  std::optional<std::string> image;
  std::optional<Timestamp> reminder;
};

// One page of a tag's things, the places that hold them with all their ancestors, and how many
// things carry the tag in all.
struct TagThingsPage {
  std::vector<ListedThing> things;
  std::vector<FindPlace> places;
  int64_t total = 0;
};

struct TagCount {
  int64_t tag_id = 0;
  std::string title;
  std::string style;
  int64_t things = 0;
};

// The things kept in a place itself, and in it and every place below it; the places below it.
struct PlaceCount {
  int64_t place_id = 0;
  int64_t things = 0;
  int64_t subtree_things = 0;
  int64_t subtree_places = 0;
};

// The outcome of moving several things into one place.
struct ThingsMove {
  enum class Outcome { kMoved, kMissingPlace, kMissingThing };
  Outcome outcome = Outcome::kMoved;
  int64_t missing_thing = 0;  // for kMissingThing: the first id that names no thing
};

// The outcome of deleting a place whose things and child places move to its parent.
struct PlaceKeepingDeletion {
  enum class Outcome { kDeleted, kMissing, kTopLevelWithContents };
  Outcome outcome = Outcome::kDeleted;
  std::optional<int64_t> parent_id;
  int64_t moved_things = 0;
  int64_t moved_places = 0;
  std::vector<std::string> files;   // the place's own photographs
  std::optional<int64_t> trash_id;  // the record that keeps the rows, with the trash on
};

}  // namespace cubbyhold::models
