/*
 * Binds the endpoints that read, search, add, change, delete and move things. The three reads go
 * through Conditional, each with the tables its answer depends on, so a handler and its table list
 * have to be changed together. The writes are registered plain and all take the auth service.
 */
#include "internal/api/conditional.h"
#include "internal/api/v1/thing/add_thing.h"
#include "internal/api/v1/thing/delete_thing.h"
#include "internal/api/v1/thing/get_place_things.h"
#include "internal/api/v1/thing/get_thing.h"
#include "internal/api/v1/thing/move_things.h"
#include "internal/api/v1/thing/search_thing.h"
#include "internal/api/v1/thing/update_thing.h"
#include "internal/repositories/cascade.h"
#include "internal/repositories/change_count.h"
#include "internal/repositories/file.h"
#include "internal/repositories/history.h"
#include "internal/repositories/move.h"
#include "internal/repositories/place_thing.h"
#include "internal/repositories/thing.h"
#include "internal/repositories/thing_tag.h"
#include "internal/server/routes.h"
#include "internal/services/auth/auth.h"

namespace cubbyhold::server {

void RegisterThingRoutes(Router& api, Registry& p) {
  namespace thing = api::v1::thing;
  // The reads carry entity tags made from the writes to the tables each one reads.
  auto& counts = p.ChangeCountRepository();
  // place_thing is listed as well as thing, so that a write to that table alone also gives the
  // answer a new entity tag.
  api.Get(
      "/api/v1/things/:thingId<int>",
      api::Conditional(counts, "{thing,place_thing}", thing::GetThingHandler(p.ThingRepository())));
  api.Get("/api/v1/things/search/:search",
          api::Conditional(counts, "{thing,place_thing}",
                           thing::SearchThingHandler(p.ThingRepository())));
  // The longest list, as this answer joins the things of a place with their tags: renaming a tag,
  // for instance, writes to tag and to none of the thing tables, yet must make a cached answer
  // stale.
  api.Get(
      "/api/v1/things/place/:placeId<int>",
      api::Conditional(counts, "{place,place_thing,thing,thing_tag,tag}",
                       thing::GetPlaceThingsHandler(p.ThingRepository(), p.ThingTagRepository())));
  api.Post("/api/v1/things", thing::AddThingHandler(p.ThingRepository(), p.AuthService()));
  api.Put("/api/v1/things/:thingId<int>",
          thing::UpdateThingHandler(p.ThingRepository(), p.AuthService()));
  // Deletion reaches beyond the thing itself, so the cascade and file repositories go in too.
  api.Delete("/api/v1/things/:thingId<int>",
             thing::DeleteThingHandler(p.ThingRepository(), p.CascadeRepository(),
                                       p.FileRepository(), p.AuthService()));
  api.Post("/api/v1/things/move", thing::MoveThingsHandler(p.MoveRepository(), p.AuthService()));
}

}  // namespace cubbyhold::server
