/*
 * Writes one photograph or a list of them. Both go through the same Write, so an image has the
 * same keys alone and in a list.
 */
#include "internal/dto/image.h"

#include "internal/base/json_text.h"
#include "internal/dto/list_text.h"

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

std::string ToJsonText(const ImageResponse& r) { return RecordText(r); }

// Two images reserve 2 * 128 + 6 + 8 = 270 bytes up front.
std::string ToJsonText(const ImagesResponse& r) { return ListText("images", r.Images, 128); }

}  // namespace cubbyhold::dto
