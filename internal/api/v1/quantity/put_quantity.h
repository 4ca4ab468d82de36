#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/quantity/interfaces.h"
#include "internal/dto/field.h"
#include "internal/mappers/field.h"
#include "internal/mappers/history.h"
#include "internal/repositories/errors.h"

namespace cubbyhold::api::v1::quantity {

// PUT /api/v1/things/:thingId/quantity {"quantity":N,"minimum":M}: sets both (null or absent
// clears one), each 0..10^9. An unknown thing is 404. The thing's history records both before
// and after, on the same transaction.
template <QuantityRepository R, QuantityHistory H, Auth A>
http::Handler PutQuantityHandler(R& quantities, H& history, A& auth) {
  return [&quantities, &history,
          &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("thingId");
    auto body = DecodeBody<dto::PutQuantityRequest>(c);
    if (!body) co_return body.error();
    auto wanted = mappers::ToQuantity(id, *body);
    if (!wanted) co_return Failure(400, wanted.error());
    auto by = TokenName(auth, c);
    if (!by) co_return by.error();
    auto tx = co_await quantities.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    auto old = co_await quantities.Get(id, &*tx);
    if (!old && !old.error().IsNoRows()) co_return ServerError(old.error());
    const boost::json::object before =
        old ? mappers::ToQuantityChange(*old) : boost::json::object();
    auto stored = co_await quantities.Put(*wanted, &*tx);
    if (!stored) {
      if (repositories::IsFKViolationError(stored.error())) {
        co_return HttpError{404, "quantity: no such thing"};
      }
      co_return ServerError(stored.error());
    }
    auto change =
        mappers::ThingChange(id, "quantity_changed", before, mappers::ToQuantityChange(*stored));
    if (auto r = co_await history.Record(std::move(change), std::move(*by), &*tx); !r) {
      co_return ServerError(r.error());
    }
    if (auto r = co_await quantities.CommitTx(&*tx); !r) co_return ServerError(r.error());
    c.Json(dto::ToJsonText(mappers::ToQuantityResponse(*stored)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::quantity
