/*
 * Answers one tag by the id in the path: the record goes from the repository through the location
 * helper and the mapper into the JSON body.
 */
#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/tag/interfaces.h"
#include "internal/dto/tag.h"
#include "internal/helpers/location.h"
#include "internal/mappers/tag.h"

namespace cubbyhold::api::v1::tag {

// GET /api/v1/tags/:tagId
template <TagRepository R>
http::Handler GetTagHandler(R& tags) {
  return [&tags](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("tagId");
    auto tag = co_await tags.Get(id);
    // Only a missing row is 404; any other repository error is a server failure.
    if (!tag) co_return tag.error().IsNoRows() ? Status(404) : ServerError(tag.error());
    // Must precede the mapping, which builds the answer from this same record.
    helpers::ApplyLocation(c, *tag);
    c.Json(dto::ToJsonText(mappers::ToTagResponse(*tag)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::tag
