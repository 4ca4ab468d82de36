/*
 * Registers the history reads for one thing and for one place; both draw on the same repository,
 * and an id that is not a 64-bit integer matches neither.
 */
#include "internal/api/v1/history/get_place_history.h"
#include "internal/api/v1/history/get_thing_history.h"
#include "internal/repositories/history.h"
#include "internal/server/routes.h"

namespace cubbyhold::server {

void RegisterHistoryRoutes(Router& api, Registry& p) {
  namespace history = api::v1::history;
  api.Get("/api/v1/things/:thingId<int>/history",
          history::GetThingHistoryHandler(p.HistoryRepository()));
  api.Get("/api/v1/places/:placeId<int>/history",
          history::GetPlaceHistoryHandler(p.HistoryRepository()));
}

}  // namespace cubbyhold::server
