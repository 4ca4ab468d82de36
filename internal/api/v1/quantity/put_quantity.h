#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/quantity/interfaces.h"
#include "internal/dto/field.h"
#include "internal/mappers/field.h"
#include "internal/repositories/errors.h"

namespace cubbyhold::api::v1::quantity {

// PUT /api/v1/things/:thingId/quantity {"quantity":N,"minimum":M}: sets both (null or absent
// clears one), each 0..10^9. An unknown thing is 404.
template <QuantityRepository R>
http::Handler PutQuantityHandler(R& quantities) {
  return [&quantities](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto body = DecodeBody<dto::PutQuantityRequest>(c);
    if (!body) co_return body.error();
    auto wanted = mappers::ToQuantity(c.IntParam("thingId"), *body);
    if (!wanted) co_return Failure(400, wanted.error());
    auto tx = co_await quantities.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    auto stored = co_await quantities.Put(*wanted, &*tx);
    if (!stored) {
      if (repositories::IsFKViolationError(stored.error())) {
        co_return HttpError{404, "quantity: no such thing"};
      }
      co_return ServerError(stored.error());
    }
    if (auto r = co_await quantities.CommitTx(&*tx); !r) co_return ServerError(r.error());
    c.Json(dto::ToJsonText(mappers::ToQuantityResponse(*stored)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::quantity
