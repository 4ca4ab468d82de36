#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/tag/interfaces.h"
#include "internal/api/v1/tag/thing_tag_link.h"
#include "internal/dto/tag.h"
#include "internal/helpers/location.h"
#include "internal/mappers/history.h"
#include "internal/mappers/tag.h"

namespace cubbyhold::api::v1::tag {

// POST /api/v1/tags/:tagId/thing/:thingId: answers the tag, not the link. The link and its entry
// in the thing's history are written in one statement.
template <TagRepository R, ThingTagRepository L, TokenClaims A>
http::Handler AddThingTagHandler(R& tags, L& thing_tags, A& auth) {
  return
      [&tags, &thing_tags, &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
        auto ends = co_await ReadLinkEnds(c, tags);
        if (!ends) co_return ends.error();
        auto by = TokenName(auth, c);
        if (!by) co_return by.error();
        const boost::json::object tag{{"tag_id", ends->tag_id}, {"title", ends->tag.Title}};
        // A link that exists already is the schema's to refuse.
        auto linked = co_await thing_tags.Add(
            mappers::ToAddThingTagRequest(ends->tag_id, ends->thing_id),
            mappers::ThingChange(ends->thing_id, "tag_added", {}, tag), std::move(*by));
        if (!linked) co_return ServerError(linked.error());
        if (!*linked) co_return Status(400);
        // The tag as read before the link was made.
        helpers::ApplyLocation(c, ends->tag);
        c.Json(dto::ToJsonText(mappers::ToTagResponse(ends->tag)));
        co_return std::nullopt;
      };
}

}  // namespace cubbyhold::api::v1::tag
