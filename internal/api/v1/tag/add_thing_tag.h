#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/tag/interfaces.h"
#include "internal/dto/tag.h"
#include "internal/helpers/location.h"
#include "internal/mappers/tag.h"

namespace cubbyhold::api::v1::tag {

// POST /api/v1/tags/:tagId/thing/:thingId: answers the tag, not the link.
template <TagRepository R, ThingRepository T, ThingTagRepository L>
http::Handler AddThingTagHandler(R& tags, T& things, L& thing_tags) {
  return [&tags, &things,
          &thing_tags](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    // 1. Both identifiers from the path.
    auto tag_id = IntParam(c, "tagId");
    if (!tag_id) co_return tag_id.error();
    auto thing_id = IntParam(c, "thingId");
    if (!thing_id) co_return thing_id.error();
    // 2. The tag must exist; a missing one is 400 {}.
    auto tag = co_await tags.Get(*tag_id);
    if (!tag) co_return tag.error().IsNoRows() ? Status(400) : ServerError(tag.error());
    // 3. So must the thing.
    auto thing = co_await things.Get(*thing_id);
    if (!thing) co_return thing.error().IsNoRows() ? Status(400) : ServerError(thing.error());
    // 4. The link, on its own; one that exists already is the schema's to refuse.
    auto linked =
        co_await thing_tags.Add(mappers::ToAddThingTagRequest(*tag_id, *thing_id), nullptr);
    if (!linked) co_return ServerError(linked.error());
    // 5. The tag as read in step 2, in the caller's zone.
    helpers::ApplyLocation(c, *tag);
    c.Json(dto::ToJson(mappers::ToTagResponse(*tag)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::tag
