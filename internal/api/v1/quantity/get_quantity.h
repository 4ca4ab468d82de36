#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/quantity/interfaces.h"
#include "internal/dto/field.h"
#include "internal/mappers/field.h"

namespace cubbyhold::api::v1::quantity {

// GET /api/v1/things/:thingId/quantity: both null for a thing never counted; 404 {} for an
// unknown thing.
template <QuantityRepository R>
http::Handler GetQuantityHandler(R& quantities) {
  return [&quantities](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto q = co_await quantities.Get(c.IntParam("thingId"), nullptr);
    if (!q) {
      if (q.error().IsNoRows()) co_return Status(404);
      co_return ServerError(q.error());
    }
    c.Json(dto::ToJsonText(mappers::ToQuantityResponse(*q)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::quantity
