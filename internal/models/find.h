#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cubbyhold::models {

// What a search found, as the find repository reads it.

enum class FindKind { kThing, kPlace, kTag };

// How strongly a hit matches, strongest first: the whole title is the query; every query word
// is one of the text's words, or begins one, or is inside one; the query's characters occur in
// the text as they are (a query with punctuation); one typing mistake, two; then the same
// steps for the query as typed on the other keyboard layout.
enum class FindLevel {
  kWhole,
  kExact,
  kPrefix,
  kContained,
  kPhrase,
  kOneTypo,
  kTwoTypos,
  kSwappedExact,
  kSwappedPrefix,
  kSwappedContained,
  kSwappedOneTypo,
  kSwappedTwoTypos,
};

// Whose alphabet orders titles of equal strength.
enum class FindLanguage { kEnglish, kRussian };

// One thing, place or tag whose words match the search, with the text that matched.
struct FindHit {
  FindKind Kind = FindKind::kThing;
  int64_t ID = 0;
  std::string Title;
  std::string Field;  // "title" or "description": which text matched
  std::string Text;   // that text as stored
  FindLevel Level = FindLevel::kWhole;
  double Score = 0;  // higher is better: the level, then the field, then the kind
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

// The hits, and when there are none, words that are close to the query's.
struct FindAnswer {
  std::vector<FindHit> Hits;
  std::vector<std::string> DidYouMean;
};

}  // namespace cubbyhold::models
