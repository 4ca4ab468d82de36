#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/quantity/interfaces.h"
#include "internal/dto/field.h"
#include "internal/mappers/field.h"

namespace cubbyhold::api::v1::quantity {

// GET /api/v1/things/quantities: every counted thing's quantity and minimum, so that a list of
// things shows them without a request per row.
template <QuantityRepository R>
http::Handler ListQuantitiesHandler(R& quantities) {
  return [&quantities](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto list = co_await quantities.List();
    if (!list) co_return ServerError(list.error());
    c.Json(dto::ToJsonText(mappers::ToQuantityResponse(*list)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::quantity
