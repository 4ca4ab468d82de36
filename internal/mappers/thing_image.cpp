/*
 * Builds the request by moving the image string in, which spares a copy.
 */
#include "internal/mappers/thing_image.h"

#include <utility>

namespace cubbyhold::mappers {

models::AddThingImageRequest ToAddThingImageRequest(int64_t thing_id, std::string image) {
  return models::AddThingImageRequest{thing_id, std::move(image)};
}

}  // namespace cubbyhold::mappers
