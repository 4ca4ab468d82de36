#pragma once

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/json_text.h"
#include "internal/base/result.h"
#include "internal/dto/decode.h"
#include "internal/dto/tag.h"

namespace cubbyhold::dto {

// Body of POST /api/v1/things.
struct AddThingRequest {
  int64_t PlaceID = 0;
  std::string Title;
  std::string Description;  // absent means empty
};

// Body of PUT /api/v1/things/:thingId.
struct UpdateThingRequest {
  int64_t PlaceID = 0;
  std::string Title;
  std::string Description;  // absent means empty
};

base::Result<void> Decode(const boost::json::object& object, AddThingRequest& out);
base::Result<void> Decode(const boost::json::object& object, UpdateThingRequest& out);
Validator Validate(const AddThingRequest& r);
Validator Validate(const UpdateThingRequest& r);

struct ThingResponse {
  int64_t ID = 0;
  int64_t PlaceID = 0;
  std::string Title;
  std::string Description;
  std::string CreatedAt;
  std::string UpdatedAt;
};

// Never null: no things is [].
struct ThingsResponse {
  std::vector<ThingResponse> Things;
};

// A thing's fields at the same level as its tags; no tags is null.
struct ThingExtResponse : ThingResponse {
  std::optional<std::vector<TagResponse>> Tags;
};

// Never null: no things is [].
struct ThingsExtResponse {
  std::vector<ThingExtResponse> Things;
};

// Each answer's JSON text, written straight into one string (base::JsonText); Write puts one
// record into a text being written.
void Write(base::JsonText& j, const ThingResponse& r);
void Write(base::JsonText& j, const ThingExtResponse& r);
std::string ToJsonText(const ThingResponse& r);
std::string ToJsonText(const ThingsResponse& r);
std::string ToJsonText(const ThingsExtResponse& r);

}  // namespace cubbyhold::dto
