/*
 * Binds the tag endpoints to their handlers, including those that link tags to things. Three of
 * the reads are wrapped in Conditional, which gets the change counts and a list of tables; the
 * counts and things reads at the end are registered without it. The writes need no call to refresh
 * anything here, because the entity tags follow from the counted writes.
 */
#include "internal/api/conditional.h"
#include "internal/api/v1/tag/add_tag.h"
#include "internal/api/v1/tag/add_thing_tag.h"
#include "internal/api/v1/tag/delete_tag.h"
#include "internal/api/v1/tag/delete_thing_tag.h"
#include "internal/api/v1/tag/get_tag.h"
#include "internal/api/v1/tag/get_tag_counts.h"
#include "internal/api/v1/tag/get_tag_things.h"
#include "internal/api/v1/tag/get_tags.h"
#include "internal/api/v1/tag/get_thing_tags.h"
#include "internal/api/v1/tag/update_tag.h"
#include "internal/repositories/browse.h"
#include "internal/repositories/change_count.h"
#include "internal/repositories/find.h"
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
  // The reads carry entity tags made from the writes to the tables each one reads.
  auto& counts = p.ChangeCountRepository();
  // The list must name each table the handler reads: after a write to a table left out, the entity
  // tag would stay the same and a client would keep its old answer.
  api.Get("/api/v1/tags",
          api::Conditional(counts, "{tag}", tag::GetTagsHandler(p.TagRepository())));
  api.Get("/api/v1/tags/:tagId<int>",
          api::Conditional(counts, "{tag}", tag::GetTagHandler(p.TagRepository())));
  // Putting a tag on a thing changes this answer without changing any tag, so thing_tag is listed
  // beside tag.
  api.Get("/api/v1/tags/thing/:thingId<int>",
          api::Conditional(counts, "{tag,thing_tag}", tag::GetThingTagsHandler(p.TagRepository())));
  api.Post("/api/v1/tags", tag::AddTagHandler(p.TagRepository()));
  api.Post("/api/v1/tags/:tagId<int>/thing/:thingId<int>",
           tag::AddThingTagHandler(p.TagRepository(), p.ThingTagRepository(), p.AuthService()));
  api.Put("/api/v1/tags/:tagId<int>", tag::UpdateTagHandler(p.TagRepository()));
  // Unlike adding or updating a tag, deleting one also involves its links to things and the trash,
  // hence the extra repositories.
  api.Delete("/api/v1/tags/:tagId<int>",
             tag::DeleteTagHandler(p.TagRepository(), p.ThingTagRepository(), p.TrashRepository(),
                                   p.AuthService()));
  api.Delete(
      "/api/v1/tags/:tagId<int>/thing/:thingId<int>",
      tag::DeleteThingTagHandler(p.TagRepository(), p.ThingTagRepository(), p.AuthService()));
  // "counts" is no integer, so it never reaches the :tagId routes above.
  api.Get("/api/v1/tags/counts", tag::GetTagCountsHandler(p.BrowseRepository()));
  api.Get("/api/v1/tags/:tagId<int>/things",
          tag::GetTagThingsHandler(p.TagRepository(), p.BrowseRepository(), p.FindRepository()));
}

}  // namespace cubbyhold::server
