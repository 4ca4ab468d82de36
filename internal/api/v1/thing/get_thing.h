/*
 * Answers one thing by the id in the path, read with a single repository call, adjusted by the
 * location helper and then mapped to JSON.
 */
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
    const int64_t id = c.IntParam("thingId");
    auto thing = co_await things.Get(id);
    // A missing row is the caller's 404; other errors are server failures.
    if (!thing) co_return thing.error().IsNoRows() ? Status(404) : ServerError(thing.error());
    helpers::ApplyLocation(c, *thing);
    // The record is moved into the mapper, so nothing after this may read it.
    c.Json(dto::ToJsonText(mappers::ToThingResponse(std::move(*thing))));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::thing
