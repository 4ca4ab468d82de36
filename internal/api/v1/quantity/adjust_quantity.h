#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "internal/api/frame.h"
#include "internal/api/v1/quantity/interfaces.h"
#include "internal/dto/field.h"
#include "internal/mappers/field.h"

namespace cubbyhold::api::v1::quantity {

// POST /api/v1/things/:thingId/quantity/adjust {"by":K}: adds K (negative takes away) in one
// UPDATE. A result below 0 or above 10^9, or a thing without a quantity, is 400 and changes
// nothing; an unknown thing is 404. The thing's history records the quantity before and after,
// written by the same statement.
template <QuantityRepository R, Auth A>
http::Handler AdjustQuantityHandler(R& quantities, A& auth) {
  return [&quantities, &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("thingId");
    auto body = DecodeBody<dto::AdjustQuantityRequest>(c);
    if (!body) co_return body.error();
    if (!body->By) co_return HttpError{400, "by: required"};
    const int64_t by = *body->By;
    if (by < -models::kMostQuantity || by > models::kMostQuantity) {
      co_return HttpError{400, "by: must be between -1000000000 and 1000000000"};
    }
    auto who = TokenName(auth, c);
    if (!who) co_return who.error();
    auto adjusted = co_await quantities.Adjust(id, by, std::move(*who));
    if (!adjusted) co_return ServerError(adjusted.error());
    if (!*adjusted) {
      // Why nothing changed, for the answer only: the adjustment itself was one statement.
      auto current = co_await quantities.Get(id, nullptr);
      if (!current) {
        if (current.error().IsNoRows()) co_return HttpError{404, "quantity: no such thing"};
        co_return ServerError(current.error());
      }
      if (!current->Count) co_return HttpError{400, "quantity: the thing is not counted"};
      if (*current->Count + by < 0) {
        co_return HttpError{400, "by: the quantity would fall below 0 (it is " +
                                     std::to_string(*current->Count) + ")"};
      }
      co_return HttpError{400, "by: the quantity would exceed 1000000000"};
    }
    c.Json(dto::ToJsonText(mappers::ToQuantityResponse(**adjusted)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::quantity
