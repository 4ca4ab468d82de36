/*
 * Unlinks one tag from one thing once both records have been found; the records themselves stay.
 */
#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/tag/interfaces.h"
#include "internal/api/v1/tag/thing_tag_link.h"
#include "internal/mappers/tag.h"

namespace cubbyhold::api::v1::tag {

// DELETE /api/v1/tags/:tagId/thing/:thingId: a link that does not exist is not an error.
template <TagRepository R, ThingRepository T, ThingTagRepository L>
http::Handler DeleteThingTagHandler(R& tags, T& things, L& thing_tags) {
  return [&tags, &things,
          &thing_tags](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto ends = co_await ReadLinkEnds(c, tags, things);
    // ReadLinkEnds has already chosen the answer, so its error is passed on unchanged.
    if (!ends) co_return ends.error();
    // The link is named by the pair of identifiers, and the delete runs without a transaction.
    auto removed = co_await thing_tags.Delete(
        mappers::ToDeleteThingTagRequest(ends->tag_id, ends->thing_id), nullptr);
    if (!removed) co_return ServerError(removed.error());
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::tag
