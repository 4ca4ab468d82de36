#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/quantity/interfaces.h"
#include "internal/dto/field.h"
#include "internal/mappers/field.h"
#include "internal/repositories/errors.h"

namespace cubbyhold::api::v1::quantity {

// PUT /api/v1/things/:thingId/quantity {"quantity":N,"minimum":M}: sets both (null or absent
// clears one), each 0..10^9. An unknown thing is 404. The thing's history records both before
// and after, written by the same statement.
template <QuantityRepository R, Auth A>
http::Handler PutQuantityHandler(R& quantities, A& auth) {
  return [&quantities, &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto body = DecodeBody<dto::PutQuantityRequest>(c);
    if (!body) co_return body.error();
    auto wanted = mappers::ToQuantity(c.IntParam("thingId"), *body);
    if (!wanted) co_return Failure(400, wanted.error());
    auto by = TokenName(auth, c);
    if (!by) co_return by.error();
    auto stored = co_await quantities.Put(*wanted, std::move(*by));
    if (!stored) {
      if (repositories::IsFKViolationError(stored.error())) {
        co_return HttpError{404, "quantity: no such thing"};
      }
      co_return ServerError(stored.error());
    }
    c.Json(dto::ToJsonText(mappers::ToQuantityResponse(*stored)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::quantity
