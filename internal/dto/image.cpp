#include "internal/dto/image.h"

#include <boost/json.hpp>

namespace cubbyhold::dto {

namespace {

boost::json::value OptionalInt(const std::optional<int64_t>& v) {
  return v ? boost::json::value(*v) : boost::json::value(nullptr);
}

}  // namespace

boost::json::value ToJson(const ImageResponse& r) {
  boost::json::object o;
  o["id"] = r.ID;
  o["image"] = r.Image;
  o["place_id"] = OptionalInt(r.PlaceID);
  o["thing_id"] = OptionalInt(r.ThingID);
  o["created_at"] = r.CreatedAt;
  return o;
}

boost::json::value ToJson(const ImagesResponse& r) {
  boost::json::array images;
  images.reserve(r.Images.size());
  for (const auto& image : r.Images) images.push_back(ToJson(image));
  boost::json::object o;
  o["images"] = std::move(images);
  return o;
}

}  // namespace cubbyhold::dto
