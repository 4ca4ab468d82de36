#include "internal/dto/image.h"

#include <boost/json.hpp>

#include "internal/base/json_text.h"

namespace cubbyhold::dto {

void Write(base::JsonText& j, const ImageResponse& r) {
  j.BeginObject()
      .Key("id")
      .Int(r.ID)
      .Key("image")
      .String(r.Image)
      .Key("place_id")
      .OptionalInt(r.PlaceID)
      .Key("thing_id")
      .OptionalInt(r.ThingID)
      .Key("created_at")
      .String(r.CreatedAt)
      .EndObject();
}

std::string ToJsonText(const ImageResponse& r) {
  base::JsonText j;
  Write(j, r);
  return std::move(j).Take();
}

std::string ToJsonText(const ImagesResponse& r) {
  base::JsonText j;
  j.Reserve(r.Images.size() * 128);
  j.BeginObject().Key("images").BeginArray();
  for (const auto& image : r.Images) Write(j, image);
  j.EndArray().EndObject();
  return std::move(j).Take();
}

}  // namespace cubbyhold::dto
