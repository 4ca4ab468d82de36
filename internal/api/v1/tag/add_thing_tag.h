#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/tag/interfaces.h"
#include "internal/api/v1/tag/thing_tag_link.h"
#include "internal/dto/tag.h"
#include "internal/helpers/location.h"
#include "internal/mappers/tag.h"

namespace cubbyhold::api::v1::tag {

// POST /api/v1/tags/:tagId/thing/:thingId: answers the tag, not the link.
template <TagRepository R, ThingRepository T, ThingTagRepository L>
http::Handler AddThingTagHandler(R& tags, T& things, L& thing_tags) {
  return [&tags, &things,
          &thing_tags](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto ends = co_await ReadLinkEnds(c, tags, things);
    if (!ends) co_return ends.error();
    // A link that exists already is the schema's to refuse.
    auto linked = co_await thing_tags.Add(
        mappers::ToAddThingTagRequest(ends->tag_id, ends->thing_id), nullptr);
    if (!linked) co_return ServerError(linked.error());
    // The tag as read before the link was made.
    helpers::ApplyLocation(c, ends->tag);
    c.Json(dto::ToJsonText(mappers::ToTagResponse(ends->tag)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::tag
