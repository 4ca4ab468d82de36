#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/tag/interfaces.h"
#include "internal/mappers/tag.h"

namespace cubbyhold::api::v1::tag {

// DELETE /api/v1/tags/:tagId/thing/:thingId: a link that does not exist is not an error.
template <TagRepository R, ThingRepository T, ThingTagRepository L>
http::Handler DeleteThingTagHandler(R& tags, T& things, L& thing_tags) {
  return [&tags, &things,
          &thing_tags](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    // 1. Both identifiers from the path.
    auto tag_id = IntParam(c, "tagId");
    if (!tag_id) co_return tag_id.error();
    auto thing_id = IntParam(c, "thingId");
    if (!thing_id) co_return thing_id.error();
    // 2. The tag and the thing must exist; a missing one is 400 {}.
    auto tag = co_await tags.Get(*tag_id);
    if (!tag) co_return tag.error().IsNoRows() ? Status(400) : ServerError(tag.error());
    auto thing = co_await things.Get(*thing_id);
    if (!thing) co_return thing.error().IsNoRows() ? Status(400) : ServerError(thing.error());
    // 3. The link, on its own.
    auto removed =
        co_await thing_tags.Delete(mappers::ToDeleteThingTagRequest(*tag_id, *thing_id), nullptr);
    if (!removed) co_return ServerError(removed.error());
    // 4. Nothing to show.
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::tag
