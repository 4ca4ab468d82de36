#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/tag/interfaces.h"
#include "internal/dto/tag.h"
#include "internal/helpers/location.h"
#include "internal/mappers/tag.h"

namespace cubbyhold::api::v1::tag {

// GET /api/v1/tags/thing/:thingId: the thing is not looked up; an unknown one has no tags.
template <TagRepository R>
http::Handler GetThingTagsHandler(R& tags) {
  return [&tags](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("thingId");
    auto list = co_await tags.GetByThingID(id);
    if (!list) co_return ServerError(list.error());
    // The answer lists them sorted by title.
    helpers::ApplyLocation(c, *list);
    c.Json(dto::ToJsonText(dto::TagsResponse{mappers::ToTagsResponse(*list)}));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::tag
