/*
 * Binds the shared image deletion to thing images; only the repository concept differs from place
 * images.
 */
#pragma once

#include "internal/api/v1/image/delete_image.h"

namespace cubbyhold::api::v1::image {

template <ThingImageRepository R, FileRepository F>
http::Handler DeleteThingImageHandler(R& thing_images, F& files) {
  return DeleteImageHandler(thing_images, files);
}

}  // namespace cubbyhold::api::v1::image
