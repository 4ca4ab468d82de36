/*
 * Builds the handler that creates a field: the body is decoded, turned into a model without a
 * current field to start from, stored, and read back for the answer. Each step returns early on
 * failure, so nothing is stored for an invalid body.
 */
#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/field/interfaces.h"
#include "internal/dto/field.h"
#include "internal/mappers/field.h"
#include "internal/repositories/errors.h"

namespace cubbyhold::api::v1::field {

// POST /api/v1/fields {"name","type","applies_to","options","position","remind"} or
// {"preset":KEY} (with any of the others over the preset): the new field. A name in use is 400.
template <FieldRepository R>
http::Handler AddFieldHandler(R& fields) {
  return [&fields](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto body = DecodeBody<dto::FieldRequest>(c);
    if (!body) co_return body.error();
    auto wanted = mappers::ToField(*body, std::nullopt);
    if (!wanted) co_return Failure(400, wanted.error());
    // Copied because the field is moved into Add, while the duplicate message still needs its
    // name.
    const std::string name = wanted->Name;
    auto id = co_await fields.Add(std::move(*wanted));
    if (!id) {
      if (repositories::IsDuplicateKeyError(id.error())) {
        co_return HttpError{400, "name: a field named \"" + name + "\" exists"};
      }
      co_return ServerError(id.error());
    }
    // Add yields only the id, so the answer is built from a second read.
    auto stored = co_await fields.Get(*id);
    if (!stored) co_return ServerError(stored.error());
    c.Json(dto::ToJsonText(mappers::ToFieldResponse(*stored)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::field
