/*
 * Copies image records into response objects one by one, with the creation time turned into text.
 */
#include "internal/mappers/image.h"

#include "internal/helpers/time_text.h"

namespace cubbyhold::mappers {

dto::ImageResponse ToImageResponse(const models::Image& image) {
  // Values are passed by position, so their order must match the response's fields.
  return dto::ImageResponse{image.ID, image.Image, image.PlaceID, image.ThingID,
                            helpers::FormatTime(image.CreatedAt)};
}

std::vector<dto::ImageResponse> ToImagesResponse(const std::vector<models::Image>& images) {
  std::vector<dto::ImageResponse> out;
  out.reserve(images.size());
  for (const auto& image : images) out.push_back(ToImageResponse(image));
  return out;
}

}  // namespace cubbyhold::mappers
