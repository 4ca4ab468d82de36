#pragma once

#include "internal/api/frame.h"
#include "internal/api/v1/place/interfaces.h"
#include "internal/dto/place.h"
#include "internal/helpers/location.h"
#include "internal/mappers/place.h"

namespace cubbyhold::api::v1::place {

template <PlaceRepository R>
http::Handler GetPlaceTreeHandler(R& places) {
  return [&places](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto all = co_await places.GetAll();
    if (!all) co_return ServerError(all.error());
    // Present them in the caller's zone as the tree below the top-level places.
    helpers::ApplyLocation(c, *all);
    c.Json(dto::ToJsonText(dto::PlaceTreeResponse{mappers::ToPlaceTreeResponse(*all)}));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::place
