#pragma once

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

boost::json::value ToJson(const ImageResponse& r);
boost::json::value ToJson(const ImagesResponse& r);

}  // namespace cubbyhold::dto
