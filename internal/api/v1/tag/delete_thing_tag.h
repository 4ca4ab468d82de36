#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/tag/interfaces.h"
#include "internal/api/v1/tag/thing_tag_link.h"
#include "internal/mappers/history.h"
#include "internal/mappers/tag.h"

namespace cubbyhold::api::v1::tag {

// DELETE /api/v1/tags/:tagId/thing/:thingId: a link that does not exist is not an error (and
// leaves no entry in the thing's history). The removal and its entry are one statement.
template <TagRepository R, ThingTagRepository L, TokenClaims A>
http::Handler DeleteThingTagHandler(R& tags, L& thing_tags, A& auth) {
  return
      [&tags, &thing_tags, &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
        auto ends = co_await ReadLinkEnds(c, tags);
        if (!ends) co_return ends.error();
        auto by = TokenName(auth, c);
        if (!by) co_return by.error();
        const boost::json::object tag{{"tag_id", ends->tag_id}, {"title", ends->tag.Title}};
        auto removed = co_await thing_tags.Delete(
            mappers::ToDeleteThingTagRequest(ends->tag_id, ends->thing_id),
            mappers::ThingChange(ends->thing_id, "tag_removed", tag, {}), std::move(*by));
        if (!removed) co_return ServerError(removed.error());
        if (!*removed) co_return Status(400);
        WriteEmpty(c);
        co_return std::nullopt;
      };
}

}  // namespace cubbyhold::api::v1::tag
