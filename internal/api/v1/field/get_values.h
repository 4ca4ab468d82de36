#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "internal/api/frame.h"
#include "internal/api/v1/field/interfaces.h"
#include "internal/dto/field.h"
#include "internal/mappers/field.h"

namespace cubbyhold::api::v1::field {

// GET /api/v1/things/:thingId/fields and /api/v1/places/:placeId/fields: {"values":{"ID":V}}
// of the fields that hold one; 404 {} for an unknown thing or place. `param` names the id.
template <FieldRepository R>
http::Handler GetValuesHandler(R& fields, models::FieldOwner owner, std::string param) {
  return [&fields, owner, param = std::move(param)](
             http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto values = co_await fields.Values(owner, c.IntParam(param), nullptr);
    if (!values) co_return ServerError(values.error());
    if (!*values) co_return Status(404);
    c.Json(dto::ToJsonText(mappers::ToFieldValueResponse(std::move(**values))));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::field
