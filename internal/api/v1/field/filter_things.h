#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/field/interfaces.h"
#include "internal/api/v1/reminder/query.h"
#include "internal/dto/field.h"
#include "internal/mappers/field.h"

namespace cubbyhold::api::v1::field {

// GET /api/v1/fields/:fieldId/things?from=A&to=B or ?value=V: the things whose value of the
// field lies between A and B (numbers and dates, both ends included, either left out) or is V;
// without either, every thing holding a value. By value, then title. 404 {} for an unknown
// field.
template <FieldRepository R>
http::Handler FilterThingsHandler(R& fields) {
  return [&fields](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto f = co_await fields.Get(c.IntParam("fieldId"));
    if (!f) {
      if (f.error().IsNoRows()) co_return Status(404);
      co_return ServerError(f.error());
    }
    auto nonEmpty = [&c](std::string_view key) {
      auto v = reminder::QueryValue(c.Target(), key);
      return v && !v->empty() ? v : std::nullopt;
    };
    auto filter = mappers::ToFieldFilter(*f, nonEmpty("from"), nonEmpty("to"), nonEmpty("value"));
    if (!filter) co_return Failure(400, filter.error());
    auto hits = co_await fields.Filter(std::move(*filter), f->Type == models::FieldType::kNumber);
    if (!hits) co_return ServerError(hits.error());
    c.Json(dto::ToJsonText(mappers::ToFieldHitResponse(std::move(*hits))));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::field
