#include "internal/api/v1/tag/add_tag.h"
#include "internal/api/v1/tag/add_thing_tag.h"
#include "internal/api/v1/tag/delete_tag.h"
#include "internal/api/v1/tag/delete_thing_tag.h"
#include "internal/api/v1/tag/get_tag.h"
#include "internal/api/v1/tag/get_tags.h"
#include "internal/api/v1/tag/get_thing_tags.h"
#include "internal/api/v1/tag/update_tag.h"
#include "internal/repositories/history.h"
#include "internal/repositories/tag.h"
#include "internal/repositories/thing.h"
#include "internal/repositories/thing_tag.h"
#include "internal/repositories/trash.h"
#include "internal/server/routes.h"
#include "internal/services/auth/auth.h"

namespace cubbyhold::server {

void RegisterTagRoutes(Router& api, Registry& p) {
  namespace tag = api::v1::tag;
  api.Get("/api/v1/tags", tag::GetTagsHandler(p.TagRepository()));
  api.Get("/api/v1/tags/:tagId<int>", tag::GetTagHandler(p.TagRepository()));
  api.Get("/api/v1/tags/thing/:thingId<int>", tag::GetThingTagsHandler(p.TagRepository()));
  api.Post("/api/v1/tags", tag::AddTagHandler(p.TagRepository()));
  api.Post("/api/v1/tags/:tagId<int>/thing/:thingId<int>",
           tag::AddThingTagHandler(p.TagRepository(), p.ThingRepository(), p.ThingTagRepository(),
                                   p.HistoryRepository(), p.AuthService()));
  api.Put("/api/v1/tags/:tagId<int>", tag::UpdateTagHandler(p.TagRepository()));
  api.Delete("/api/v1/tags/:tagId<int>",
             tag::DeleteTagHandler(p.TagRepository(), p.ThingTagRepository(), p.TrashRepository(),
                                   p.AuthService()));
  api.Delete(
      "/api/v1/tags/:tagId<int>/thing/:thingId<int>",
      tag::DeleteThingTagHandler(p.TagRepository(), p.ThingRepository(), p.ThingTagRepository(),
                                 p.HistoryRepository(), p.AuthService()));
}

}  // namespace cubbyhold::server
