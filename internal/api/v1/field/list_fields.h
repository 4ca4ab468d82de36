/*
 * Builds a handler that reads the field list and writes it as JSON in the order the repository
 * returned it, with no sorting here. The repository is held by reference and must outlive the
 * handler.
 */
#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/field/interfaces.h"
#include "internal/dto/field.h"
#include "internal/mappers/field.h"

namespace cubbyhold::api::v1::field {

// GET /api/v1/fields: the household's fields in their order.
template <FieldRepository R>
http::Handler ListFieldsHandler(R& fields) {
  return [&fields](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto list = co_await fields.List();
    if (!list) co_return ServerError(list.error());
    c.Json(dto::ToJsonText(mappers::ToFieldResponse(*list)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::field
