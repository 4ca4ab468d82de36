/*
 * Binds the shared image deletion to thing photographs.
 */
#pragma once

#include "internal/api/v1/image/delete_image.h"

namespace cubbyhold::api::v1::image {

template <ThingImageRepository R, FileRepository F, PhotographTrash T, HistoryRecorder H,
          TokenClaims A>
http::Handler DeleteThingImageHandler(R& thing_images, F& files, T& trash, H& history, A& auth) {
  // kThing must agree with the repository passed, since the trash finds the row by owner and id.
  return DeleteImageHandler(thing_images, files, trash, history, auth,
                            models::PhotographOf::kThing);
}

}  // namespace cubbyhold::api::v1::image
