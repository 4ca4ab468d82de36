#pragma once

#include "internal/api/frame.h"
#include "internal/api/v1/place/interfaces.h"
#include "internal/dto/place.h"
#include "internal/helpers/location.h"
#include "internal/mappers/place.h"

namespace cubbyhold::api::v1::place {

template <PlaceRepository R>
http::Handler GetNestedPlacesHandler(R& places) {
  return [&places](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    // The parent's identifier from the path; the parent need not exist.
    const int64_t parent = c.IntParam("parentPlaceId");
    auto nested = co_await places.GetNestedPlaces(parent);
    if (!nested) co_return ServerError(nested.error());
    // Present them in the caller's zone, sorted by title.
    helpers::ApplyLocation(c, *nested);
    c.Json(dto::ToJsonText(dto::PlacesResponse{mappers::ToPlacesResponse(*nested)}));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::place
