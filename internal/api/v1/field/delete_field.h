#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/field/interfaces.h"
#include "internal/dto/field.h"

namespace cubbyhold::api::v1::field {

// DELETE /api/v1/fields/:fieldId: the field and all its values, in one transaction;
// {"removed":N} counts the values. 404 {} for an unknown field.
template <FieldRepository R>
http::Handler DeleteFieldHandler(R& fields) {
  return [&fields](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto tx = co_await fields.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    auto removed = co_await fields.Delete(c.IntParam("fieldId"), &*tx);
    if (!removed) co_return ServerError(removed.error());
    if (!*removed) co_return Status(404);
    if (auto r = co_await fields.CommitTx(&*tx); !r) co_return ServerError(r.error());
    c.Json(dto::RemovedJsonText(**removed));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::field
