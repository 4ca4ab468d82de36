#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/quantity/interfaces.h"
#include "internal/dto/field.h"
#include "internal/mappers/field.h"

namespace cubbyhold::api::v1::quantity {

// GET /api/v1/things/low: the things at or below their minimum, the emptiest first, with their
// place path and small picture.
template <QuantityRepository R>
http::Handler GetLowHandler(R& quantities) {
  return [&quantities](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto list = co_await quantities.Low();
    if (!list) co_return ServerError(list.error());
    c.Json(dto::ToJsonText(mappers::ToLowThingResponse(std::move(*list))));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::quantity
