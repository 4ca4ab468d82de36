/*
 * Binds the shared image deletion to place photographs.
 */
#pragma once

#include "internal/api/v1/image/delete_image.h"

namespace cubbyhold::api::v1::image {

template <PlaceImageRepository R, FileRepository F, PhotographTrash T, HistoryRecorder H,
          TokenClaims A>
http::Handler DeletePlaceImageHandler(R& place_images, F& files, T& trash, H& history, A& auth) {
  // The handler holds references to all five collaborators, so they must outlive it.
  return DeleteImageHandler(place_images, files, trash, history, auth,
                            models::PhotographOf::kPlace);
}

}  // namespace cubbyhold::api::v1::image
