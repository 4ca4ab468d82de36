#pragma once

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/thing/interfaces.h"
#include "internal/dto/thing.h"
#include "internal/helpers/location.h"
#include "internal/mappers/thing.h"

namespace cubbyhold::api::v1::thing {

// GET /api/v1/things/:thingId
template <ThingRepository R>
http::Handler GetThingHandler(R& things) {
  return [&things](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    // 1. The thing's identifier from the path.
    auto id = IntParam(c, "thingId");
    if (!id) co_return id.error();
    // 2. The thing; a missing one is 404 {}.
    auto thing = co_await things.Get(*id);
    if (!thing) co_return thing.error().IsNoRows() ? Status(404) : ServerError(thing.error());
    // 3. Present it in the caller's zone.
    helpers::ApplyLocation(c, *thing);
    c.Json(dto::ToJson(mappers::ToThingResponse(std::move(*thing))));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::thing
