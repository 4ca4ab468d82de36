#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/json_text.h"
namespace cubbyhold::dto {

// One place on the way from the top of the tree down to a hit.
struct FindPlaceResponse {
  int64_t ID = 0;
  std::string Title;
};

// The text that matched and its matched part, as code point offsets [start, end).
struct FindMatchResponse {
  std::string Field;  // "title", "description" or "field" (a text value of a field)
  std::string Text;
  int64_t Start = 0;
  int64_t End = 0;
};

struct FindHitResponse {
  std::string Kind;  // "thing", "place" or "tag"
  int64_t ID = 0;
  std::string Title;
  std::vector<FindPlaceResponse> Path;  // top-level place first; [] for a tag
  FindMatchResponse Match;
  double Score = 0;
  std::optional<std::string> Picture;  // null unless a thing with a photograph
};

// Body of GET /api/v1/find. Never null: nothing found is []. did_you_mean only when there are
// no hits and some words are close to the query's.
struct FindResponse {
  std::vector<FindHitResponse> Hits;
  std::vector<std::string> DidYouMean;
};

// The answer's JSON text, written straight into one string (base::JsonText); Write puts one hit
// into a text being written.
void Write(base::JsonText& j, const FindHitResponse& h);
std::string ToJsonText(const FindResponse& r);

}  // namespace cubbyhold::dto
