#pragma once

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/thing/interfaces.h"
#include "internal/dto/thing.h"
#include "internal/helpers/location.h"
#include "internal/mappers/thing.h"

namespace cubbyhold::api::v1::thing {

// GET /api/v1/things/place/:placeId: every thing of the place's subtree with its tags. The place
// is not looked up: an unknown one has no things.
template <ThingRepository R, ThingTagRepository T>
http::Handler GetPlaceThingsHandler(R& things, T& thing_tags) {
  return [&things, &thing_tags](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("placeId");
    auto list = co_await things.GetAllByPlaceID(id);
    if (!list) co_return ServerError(list.error());
    auto links = co_await thing_tags.GetByPlaceID(id);
    if (!links) co_return ServerError(links.error());
    // Each thing is answered with its own tags.
    helpers::ApplyLocation(c, *list);
    helpers::ApplyLocation(c, *links);
    dto::ThingsExtResponse response{
        mappers::ToThingsExtResponse(std::move(*list), std::move(*links))};
    c.Json(dto::ToJsonText(response));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::thing
