#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cubbyhold::models {

inline constexpr int64_t kMostQuantity = 1'000'000'000;

// How many of a thing are left; nullopt is "one of a kind" for the quantity and "never too few"
// for the minimum.
struct Quantity {
  int64_t ThingID = 0;
  std::optional<int64_t> Count;
  std::optional<int64_t> Minimum;
};

// A counted thing at or below its minimum, with where it is kept.
struct LowThing {
  Quantity Left;
  std::string Title;
  std::string PlacePath;             // "House / Kitchen"; "" for a thing in no place
  std::optional<std::string> Image;  // the stored name of the thing's first photograph
};

enum class FieldType { kText, kNumber, kDate, kBool, kChoice, kLink };
enum class FieldTarget { kThings, kPlaces, kBoth };

// The names the database and the answers use.
inline std::string_view FieldTypeName(FieldType type) {
  switch (type) {
    case FieldType::kText:
      return "text";
    case FieldType::kNumber:
      return "number";
    case FieldType::kDate:
      return "date";
    case FieldType::kBool:
      return "bool";
    case FieldType::kChoice:
      return "choice";
    case FieldType::kLink:
      return "link";
  }
  return "text";
}
inline std::optional<FieldType> ParseFieldType(std::string_view name) {
  for (FieldType t : {FieldType::kText, FieldType::kNumber, FieldType::kDate, FieldType::kBool,
                      FieldType::kChoice, FieldType::kLink}) {
    if (FieldTypeName(t) == name) return t;
  }
  return std::nullopt;
}
inline std::string_view FieldTargetName(FieldTarget target) {
  switch (target) {
    case FieldTarget::kThings:
      return "things";
    case FieldTarget::kPlaces:
      return "places";
    case FieldTarget::kBoth:
      return "both";
  }
  return "things";
}
inline std::optional<FieldTarget> ParseFieldTarget(std::string_view name) {
  for (FieldTarget t : {FieldTarget::kThings, FieldTarget::kPlaces, FieldTarget::kBoth}) {
    if (FieldTargetName(t) == name) return t;
  }
  return std::nullopt;
}

// One of the household's own fields.
struct Field {
  int64_t ID = 0;
  std::string Name;
  FieldType Type = FieldType::kText;
  std::vector<std::string> Options;  // a choice's, in their order
  FieldTarget AppliesTo = FieldTarget::kThings;
  int64_t Position = 0;
  bool Remind = false;  // a date that sets the thing's reminder
};

// A field's value on one thing or place, as the JSON text of the field's type; nullopt asks for
// the value to be removed.
struct FieldValue {
  int64_t FieldID = 0;
  std::optional<std::string> Json;
};

// What a filter on one field's values asks for: a range (numbers and dates, either end open) or
// one value (as its JSON text).
struct FieldFilter {
  int64_t FieldID = 0;
  std::optional<std::string> From;
  std::optional<std::string> To;
  std::optional<std::string> Equals;
};

// A thing whose value passed a filter.
struct FieldHit {
  int64_t ThingID = 0;
  std::string Title;
  std::string PlacePath;
  std::optional<std::string> Image;
  std::string Json;  // the value
};

// Whose values: a thing's or a place's.
enum class FieldOwner { kThing, kPlace };

}  // namespace cubbyhold::models
