#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cubbyhold::models {

// What a search found, as the find repository reads it.

enum class FindKind { kThing, kPlace, kTag };

// One thing, place or tag whose words match the search, with the text that matched.
struct FindHit {
  FindKind Kind = FindKind::kThing;
  int64_t ID = 0;
  std::string Title;
  std::string Field;  // "title" or "description": which text matched
  std::string Text;   // that text as stored
  double Score = 0;   // higher is better
  // The place that holds a thing, or the parent of a place; absent for a tag and for a place
  // at the top of the tree.
  std::optional<int64_t> HolderID;
  std::optional<std::string> Image;  // a thing's photograph with the lowest id, if it has one
};

// A place as far as a path needs it.
struct FindPlace {
  int64_t ID = 0;
  std::optional<int64_t> ParentID;
  std::string Title;
};

}  // namespace cubbyhold::models
