#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/place/browse_interfaces.h"
#include "internal/dto/browse.h"
#include "internal/mappers/browse.h"

namespace cubbyhold::api::v1::place {

// GET /api/v1/places/counts: for every place, by id, the things kept in it, the things in it
// and every place below it, and the number of places below it.
template <PlaceBrowse B>
http::Handler GetPlaceCountsHandler(B& browse) {
  return [&browse](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto counts = co_await browse.PlaceCounts();
    if (!counts) co_return ServerError(counts.error());
    c.Json(dto::ToJsonText(mappers::ToPlaceCountsResponse(*counts)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::place
