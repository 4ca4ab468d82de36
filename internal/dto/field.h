#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/result.h"

namespace cubbyhold::dto {

// Body of PUT /api/v1/things/:thingId/quantity; null or absent clears a member.
struct PutQuantityRequest {
  std::optional<int64_t> Quantity;
  std::optional<int64_t> Minimum;
};

// Body of POST /api/v1/things/:thingId/quantity/adjust.
struct AdjustQuantityRequest {
  std::optional<int64_t> By;
};

struct QuantityResponse {
  int64_t ThingID = 0;
  std::optional<int64_t> Quantity;
  std::optional<int64_t> Minimum;
};

struct LowThingResponse {
  QuantityResponse Left;
  std::string Title;
  std::string PlacePath;
  std::optional<std::string> Picture;
};

// Body of POST /api/v1/fields and PUT /api/v1/fields/:fieldId. A preset fills what the body
// leaves out.
struct FieldRequest {
  std::optional<std::string> Preset;
  std::optional<std::string> Name;
  std::optional<std::string> Type;
  std::optional<std::string> AppliesTo;
  std::optional<std::vector<std::string>> Options;
  std::optional<int64_t> Position;
  std::optional<bool> Remind;
};

struct FieldResponse {
  int64_t ID = 0;
  std::string Name;
  std::string Type;
  std::vector<std::string> Options;
  std::string AppliesTo;
  int64_t Position = 0;
  bool Remind = false;
  std::optional<int64_t> Values;  // how many things and places hold a value, when asked
};

struct FieldPresetResponse {
  std::string Key;
  std::string Name;
  std::string Type;
  std::string AppliesTo;
  bool Remind = false;
};

// Body of PUT /api/v1/things/:thingId/fields and /api/v1/places/:placeId/fields: the members of
// "values" as given, in order.
struct PutFieldValuesRequest {
  std::vector<std::pair<std::string, boost::json::value>> Values;
};

// A value as the JSON text it is stored as.
struct FieldValueResponse {
  int64_t FieldID = 0;
  std::string Json;
};

// A thing found by the value of a field.
struct FieldHitResponse {
  int64_t ThingID = 0;
  std::string Title;
  std::string PlacePath;
  std::optional<std::string> Picture;
  std::string Json;  // the value
};

// A failure names the member: "minimum: not an integer".
base::Result<void> Decode(const boost::json::object& object, PutQuantityRequest& out);
base::Result<void> Decode(const boost::json::object& object, AdjustQuantityRequest& out);
base::Result<void> Decode(const boost::json::object& object, FieldRequest& out);
base::Result<void> Decode(const boost::json::object& object, PutFieldValuesRequest& out);

std::string ToJsonText(const QuantityResponse& r);
// {"quantities":[...]}
std::string ToJsonText(const std::vector<QuantityResponse>& list);
// {"things":[...]}
std::string ToJsonText(const std::vector<LowThingResponse>& list);
std::string ToJsonText(const FieldResponse& r);
// {"fields":[...]}
std::string ToJsonText(const std::vector<FieldResponse>& list);
// {"presets":[...]}
std::string ToJsonText(const std::vector<FieldPresetResponse>& list);
// {"values":{"ID":VALUE,...}}
std::string ToJsonText(const std::vector<FieldValueResponse>& list);
// {"things":[{"thing_id","title","place_path","picture","value"},...]}
std::string ToJsonText(const std::vector<FieldHitResponse>& list);
// {"removed":N}
std::string RemovedJsonText(int64_t removed);

}  // namespace cubbyhold::dto
