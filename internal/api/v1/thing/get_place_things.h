#pragma once

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/thing/interfaces.h"
#include "internal/mappers/list_rows.h"

namespace cubbyhold::api::v1::thing {

// GET /api/v1/things/place/:placeId: every thing of the place's subtree with its tags, written
// from the rows themselves, as a subtree can hold thousands. The place is not looked up: an
// unknown one has no things.
template <ThingRepository R, ThingTagRepository T>
http::Handler GetPlaceThingsHandler(R& things, T& thing_tags) {
  return [&things, &thing_tags](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("placeId");
    auto list = co_await things.GetAllRowsByPlaceID(id);
    if (!list) co_return ServerError(list.error());
    auto links = co_await thing_tags.GetRowsByPlaceID(id);
    if (!links) co_return ServerError(links.error());
    // Each thing is answered with its own tags, in the caller's zone.
    mappers::RowTimes times(c);
    auto text = mappers::ThingsWithTagsText(*list, *links, times);
    if (!text) co_return ServerError(text.error());
    c.Json(std::move(*text));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::thing
