#include "internal/api/v1/place/add_place.h"
#include "internal/api/v1/place/delete_place.h"
#include "internal/api/v1/place/get_nested_places.h"
#include "internal/api/v1/place/get_place.h"
#include "internal/api/v1/place/get_place_tree.h"
#include "internal/api/v1/place/get_places.h"
#include "internal/api/v1/place/update_place.h"
#include "internal/repositories/cascade.h"
#include "internal/repositories/file.h"
#include "internal/repositories/history.h"
#include "internal/repositories/place.h"
#include "internal/server/routes.h"
#include "internal/services/auth/auth.h"

namespace cubbyhold::server {

void RegisterPlaceRoutes(Router& api, Registry& p) {
  namespace place = api::v1::place;
  api.Get("/api/v1/places", place::GetPlacesHandler(p.PlaceRepository()));
  api.Get("/api/v1/places/tree", place::GetPlaceTreeHandler(p.PlaceRepository()));
  api.Get("/api/v1/places/:placeId<int>", place::GetPlaceHandler(p.PlaceRepository()));
  api.Get("/api/v1/places/:parentPlaceId<int>/nested",
          place::GetNestedPlacesHandler(p.PlaceRepository()));
  api.Post("/api/v1/places",
           place::AddPlaceHandler(p.PlaceRepository(), p.HistoryRepository(), p.AuthService()));
  api.Put("/api/v1/places/:placeId<int>",
          place::UpdatePlaceHandler(p.PlaceRepository(), p.HistoryRepository(), p.AuthService()));
  api.Delete("/api/v1/places/:placeId<int>",
             place::DeletePlaceHandler(p.PlaceRepository(), p.CascadeRepository(),
                                       p.FileRepository(), p.AuthService()));
}

}  // namespace cubbyhold::server
