/*
 * Builds a handler that loads one thing's documents, adjusts them through ApplyLocation and then
 * writes them as JSON. A failed read ends in ServerError before any body is set; `rows` must
 * outlive the returned handler.
 */
#pragma once

#include "internal/api/frame.h"
#include "internal/api/v1/document/interfaces.h"
#include "internal/helpers/location.h"
#include "internal/mappers/document.h"

namespace cubbyhold::api::v1::document {

// The thing's documents, oldest first; an unknown thing has none.
template <DocumentRepository R>
http::Handler GetThingDocumentsHandler(R& rows) {
  return [&rows](http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    auto documents = co_await rows.GetByThingID(c.IntParam("thingId"));
    if (!documents) co_return ServerError(documents.error());
    helpers::ApplyLocation(c, *documents);
    c.Json(dto::ToJsonText(mappers::ToDocumentsResponse(*documents)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::document
