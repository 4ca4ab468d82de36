#pragma once

#include "internal/api/conditional.h"
#include "internal/api/frame.h"
#include "internal/api/v1/place/interfaces.h"
#include "internal/dto/place.h"
#include "internal/helpers/location.h"
#include "internal/mappers/place.h"

namespace cubbyhold::api::v1::place {

template <PlaceRepository R>
http::Handler GetPlaceHandler(R& places) {
  return [&places](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("placeId");
    // The place and its tag in one statement: a lookup this small costs the database about as
    // much again for a second statement. A missing place is 404 {}, without a tag.
    auto place = co_await places.GetCounted(id);
    if (!place) co_return place.error().IsNoRows() ? Status(404) : ServerError(place.error());
    helpers::ApplyLocation(c, place->Value);
    c.Json(dto::ToJsonText(mappers::ToPlaceResponse(place->Value)));
    TagAnswer(c, place->Writes);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::place
