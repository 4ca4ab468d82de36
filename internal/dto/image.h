#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/json_text.h"
namespace cubbyhold::dto {

// One photograph; exactly one of PlaceID and ThingID is set.
struct ImageResponse {
  int64_t ID = 0;  // unique within its own table only
  std::string Image;
  std::optional<int64_t> PlaceID;
  std::optional<int64_t> ThingID;
  std::string CreatedAt;
};

struct ImagesResponse {
  std::vector<ImageResponse> Images;  // written as [] when empty, never as null
};

// Each answer's JSON text, written straight into one string (base::JsonText); Write puts one
// record into a text being written.
void Write(base::JsonText& j, const ImageResponse& r);
std::string ToJsonText(const ImageResponse& r);
std::string ToJsonText(const ImagesResponse& r);

}  // namespace cubbyhold::dto
