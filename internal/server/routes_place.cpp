/*
 * Registers the routes that read, add, update and delete places. The list, tree, nested and count
 * reads are wrapped in Conditional with the tables they depend on; the writes are not. Fixed words
 * such as "tree" and "counts" share a position with the place id, and the integer constraint keeps
 * them apart.
 */
#include "internal/api/conditional.h"
#include "internal/api/v1/place/add_place.h"
#include "internal/api/v1/place/delete_place.h"
#include "internal/api/v1/place/delete_place_keeping_contents.h"
#include "internal/api/v1/place/get_nested_places.h"
#include "internal/api/v1/place/get_place.h"
#include "internal/api/v1/place/get_place_counts.h"
#include "internal/api/v1/place/get_place_tree.h"
#include "internal/api/v1/place/get_places.h"
#include "internal/api/v1/place/update_place.h"
#include "internal/repositories/browse.h"
#include "internal/repositories/cascade.h"
#include "internal/repositories/change_count.h"
#include "internal/repositories/file.h"
#include "internal/repositories/history.h"
#include "internal/repositories/place.h"
#include "internal/server/routes.h"
#include "internal/services/auth/auth.h"

namespace cubbyhold::server {

void RegisterPlaceRoutes(Router& api, Registry& p) {
  namespace place = api::v1::place;
  // The reads carry entity tags made from the writes to the tables each one reads.
  auto& counts = p.ChangeCountRepository();
  // The braces hold the table names. If a handler starts to read another table, add it here, or
  // writes to that table will leave the entity tag unchanged.
  api.Get("/api/v1/places",
          api::Conditional(counts, "{place}", place::GetPlacesHandler(p.PlaceRepository())));
  api.Get("/api/v1/places/tree",
          api::Conditional(counts, "{place}", place::GetPlaceTreeHandler(p.PlaceRepository())));
  // The read of a single place is not wrapped, so it gets no entity tag from Conditional.
  api.Get("/api/v1/places/:placeId<int>", place::GetPlaceHandler(p.PlaceRepository()));
  api.Get("/api/v1/places/:parentPlaceId<int>/nested",
          api::Conditional(counts, "{place}", place::GetNestedPlacesHandler(p.PlaceRepository())));
  api.Post("/api/v1/places", place::AddPlaceHandler(p.PlaceRepository(), p.AuthService()));
  api.Put("/api/v1/places/:placeId<int>",
          place::UpdatePlaceHandler(p.PlaceRepository(), p.AuthService()));
  api.Delete("/api/v1/places/:placeId<int>",
             place::DeletePlaceHandler(p.PlaceRepository(), p.CascadeRepository(),
                                       p.FileRepository(), p.AuthService()));
  // Reachable although the place id route comes earlier, since "counts" is not an integer. Its
  // list names three tables, so a write to any of them changes the tag.
  api.Get("/api/v1/places/counts",
          api::Conditional(counts, "{place,place_thing,thing}",
                           place::GetPlaceCountsHandler(p.BrowseRepository())));
  // Cannot be mistaken for the plain delete: ".../places/7" has four segments and this path has
  // five, and the router compares the lengths.
  api.Delete("/api/v1/places/:placeId<int>/keeping-contents",
             place::DeletePlaceKeepingContentsHandler(p.PlaceRepository(), p.CascadeRepository(),
                                                      p.FileRepository(), p.AuthService()));
}

}  // namespace cubbyhold::server
