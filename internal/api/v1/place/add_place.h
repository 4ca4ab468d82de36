#pragma once

#include "internal/api/frame.h"
#include "internal/api/v1/place/interfaces.h"
#include "internal/dto/place.h"
#include "internal/helpers/location.h"
#include "internal/mappers/place.h"

namespace cubbyhold::api::v1::place {

template <PlaceRepository R>
http::Handler AddPlaceHandler(R& places) {
  return [&places](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    // 1. The body, validated.
    auto body = DecodeBody<dto::AddPlaceRequest>(c);
    if (!body) co_return body.error();
    if (auto v = dto::Validate(*body); !v.ok()) {
      WriteValidationFailure(c, v);
      co_return std::nullopt;
    }
    // 2. Store the place on its own, without a transaction.
    auto id = co_await places.Add(mappers::ToAddPlaceRequest(*body));
    if (!id) co_return ServerError(id.error());
    // 3. Read it back for the times the database filled; any failure, no rows included, is 500.
    auto place = co_await places.Get(*id);
    if (!place) co_return ServerError(place.error());
    // 4. Present it in the caller's zone.
    helpers::ApplyLocation(c, *place);
    c.Json(dto::ToJson(mappers::ToPlaceResponse(*place)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::place
