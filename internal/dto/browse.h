#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/json_text.h"
#include "internal/base/result.h"
#include "internal/dto/find.h"

namespace cubbyhold::dto {

// A thing as the tag page lists it: the six keys of a thing, then the places from the top of
// the tree down to it, its small picture (null without a photograph) and its reminder date
// (null without one).
struct ListedThingResponse {
  int64_t ID = 0;
  int64_t PlaceID = 0;
  std::string Title;
  std::string Description;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::vector<FindPlaceResponse> Path;
  std::optional<std::string> Picture;
  std::optional<std::string> ReminderDate;
};

// Body of GET /api/v1/tags/:tagId/things: one page and the number of the tag's things in all.
struct TagThingsResponse {
  std::vector<ListedThingResponse> Things;
  int64_t Total = 0;
  int64_t Limit = 0;
  int64_t Offset = 0;
};

struct TagCountResponse {
  int64_t ID = 0;
  std::string Title;
  std::string Style;
  int64_t Things = 0;
};

struct PlaceCountResponse {
  int64_t ID = 0;
  int64_t Things = 0;
  int64_t SubtreeThings = 0;
  int64_t SubtreePlaces = 0;
};

// Body of POST /api/v1/things/move.
struct MoveThingsRequest {
  std::vector<int64_t> IDs;
  int64_t PlaceID = 0;
};

struct MoveThingsResponse {
  int64_t Moved = 0;
  int64_t PlaceID = 0;
};

// Body of DELETE /api/v1/places/:placeId/keeping-contents.
struct KeepingContentsResponse {
  std::optional<int64_t> ParentID;
  int64_t MovedThings = 0;
  int64_t MovedPlaces = 0;
};

// "ids" must be an array of integers and "place_id" an integer; a missing member leaves the
// field empty (0) for the handler to refuse.
base::Result<void> Decode(const boost::json::object& object, MoveThingsRequest& out);

void Write(base::JsonText& j, const ListedThingResponse& r);
void Write(base::JsonText& j, const TagCountResponse& r);
void Write(base::JsonText& j, const PlaceCountResponse& r);
std::string ToJsonText(const TagThingsResponse& r);
// {"tags":[...]} and {"places":[...]}, never null.
std::string ToJsonText(const std::vector<TagCountResponse>& list);
std::string ToJsonText(const std::vector<PlaceCountResponse>& list);
std::string ToJsonText(const MoveThingsResponse& r);
std::string ToJsonText(const KeepingContentsResponse& r);

}  // namespace cubbyhold::dto
