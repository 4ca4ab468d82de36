/*
 * Builds the request by moving the image string in, which spares a copy.
 */
#include "internal/mappers/place_image.h"

#include <utility>

namespace cubbyhold::mappers {

models::AddPlaceImageRequest ToAddPlaceImageRequest(int64_t place_id, std::string image) {
  return models::AddPlaceImageRequest{place_id, std::move(image)};
}

}  // namespace cubbyhold::mappers
