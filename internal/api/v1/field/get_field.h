#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/field/interfaces.h"
#include "internal/dto/field.h"
#include "internal/mappers/field.h"

namespace cubbyhold::api::v1::field {

// GET /api/v1/fields/:fieldId: the field with how many things and places hold a value of it
// ("values"), which a deletion would remove; 404 {} for an unknown field.
template <FieldRepository R>
http::Handler GetFieldHandler(R& fields) {
  return [&fields](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("fieldId");
    auto f = co_await fields.Get(id);
    if (!f) {
      if (f.error().IsNoRows()) co_return Status(404);
      co_return ServerError(f.error());
    }
    auto count = co_await fields.CountValues(id);
    if (!count) co_return ServerError(count.error());
    c.Json(dto::ToJsonText(mappers::ToFieldResponse(*f, *count)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::field
