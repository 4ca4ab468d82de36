/*
 * Registers the routes that list, add and delete the images of places and things. Listing and
 * deleting have a route for each kind, while adding has one route for both. The changing routes
 * also receive the history repository and the authentication service.
 */
#include "internal/api/v1/image/add_image.h"
#include "internal/api/v1/image/delete_place_image.h"
#include "internal/api/v1/image/delete_thing_image.h"
#include "internal/api/v1/image/get_place_images.h"
#include "internal/api/v1/image/get_thing_images.h"
#include "internal/repositories/file.h"
#include "internal/repositories/history.h"
#include "internal/repositories/place_image.h"
#include "internal/repositories/thing_image.h"
#include "internal/repositories/trash.h"
#include "internal/server/routes.h"
#include "internal/services/auth/auth.h"
#include "internal/services/photographs/photographs.h"

namespace cubbyhold::server {

void RegisterImageRoutes(Router& api, Registry& p) {
  namespace image = api::v1::image;
  // The list for a place is given the thing images too, unlike the list for a thing.
  api.Get("/api/v1/images/place/:placeId<int>",
          image::GetPlaceImagesHandler(p.PlaceImageRepository(), p.ThingImageRepository()));
  api.Get("/api/v1/images/thing/:thingId<int>",
          image::GetThingImagesHandler(p.ThingImageRepository()));
  api.Post(
      "/api/v1/images",
      image::AddImageHandler(p.PhotographService(), p.FileRepository(), p.PlaceImageRepository(),
                             p.ThingImageRepository(), p.HistoryRepository(), p.AuthService()));
  // The same path shape carries a different id by method: in ".../images/place/4" the 4 is stored
  // as placeId for GET and as imageId for DELETE. The router clears the first capture before it
  // tries this route.
  api.Delete(
      "/api/v1/images/place/:imageId<int>",
      image::DeletePlaceImageHandler(p.PlaceImageRepository(), p.FileRepository(),
                                     p.TrashRepository(), p.HistoryRepository(), p.AuthService()));
  api.Delete(
      "/api/v1/images/thing/:imageId<int>",
      image::DeleteThingImageHandler(p.ThingImageRepository(), p.FileRepository(),
                                     p.TrashRepository(), p.HistoryRepository(), p.AuthService()));
}

}  // namespace cubbyhold::server
