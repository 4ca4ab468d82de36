/*
 * Builds the handler that changes a field: it loads the current one, merges the request over it,
 * checks that stored choices still fit, updates, and reads the result back. These calls share no
 * transaction, so another request can act between them.
 */
#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/field/interfaces.h"
#include "internal/dto/field.h"
#include "internal/mappers/field.h"
#include "internal/repositories/errors.h"

namespace cubbyhold::api::v1::field {

// PUT /api/v1/fields/:fieldId: changes the members given; the type stays. A choice may not drop
// an option that values hold. 404 {} for an unknown field.
template <FieldRepository R>
http::Handler UpdateFieldHandler(R& fields) {
  return [&fields](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("fieldId");
    auto body = DecodeBody<dto::FieldRequest>(c);
    if (!body) co_return body.error();
    auto current = co_await fields.Get(id);
    if (!current) {
      if (current.error().IsNoRows()) co_return Status(404);
      co_return ServerError(current.error());
    }
    auto wanted = mappers::ToField(*body, *current);
    if (!wanted) co_return Failure(400, wanted.error());
    // Other types and unchanged options skip the count. Going from {"a","b"} to {"a"} while three
    // values hold "b" gives a count of 3 and a 400, before anything is written.
    if (wanted->Type == models::FieldType::kChoice && wanted->Options != current->Options) {
      auto outside = co_await fields.CountOutside(id, wanted->Options);
      if (!outside) co_return ServerError(outside.error());
      if (*outside > 0) {
        co_return HttpError{400, "options: " + std::to_string(*outside) +
                                     " values hold an option no longer listed"};
      }
    }
    // Kept for the duplicate message, as `wanted` is moved from on the next line.
    const std::string name = wanted->Name;
    auto updated = co_await fields.Update(std::move(*wanted));
    if (!updated) {
      if (repositories::IsDuplicateKeyError(updated.error())) {
        co_return HttpError{400, "name: a field named \"" + name + "\" exists"};
      }
      co_return ServerError(updated.error());
    }
    // The field existed at the first read but may have been deleted since.
    if (!*updated) co_return Status(404);
    auto stored = co_await fields.Get(id);
    if (!stored) co_return ServerError(stored.error());
    c.Json(dto::ToJsonText(mappers::ToFieldResponse(*stored)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::field
