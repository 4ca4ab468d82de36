/*
 * Binds the shared image deletion to place images, whose row is deleted before its file.
 */
#pragma once

#include "internal/api/v1/image/delete_image.h"

namespace cubbyhold::api::v1::image {

template <PlaceImageRepository R, FileRepository F>
http::Handler DeletePlaceImageHandler(R& place_images, F& files) {
  return DeleteImageHandler(place_images, files);
}

}  // namespace cubbyhold::api::v1::image
