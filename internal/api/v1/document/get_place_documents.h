/*
 * Builds a handler that loads one place's documents, passes them with the request through
 * ApplyLocation and only then maps them to JSON. The repository is captured by reference, so it
 * must outlive the handler.
 */
#pragma once

#include "internal/api/frame.h"
#include "internal/api/v1/document/interfaces.h"
#include "internal/helpers/location.h"
#include "internal/mappers/document.h"

namespace cubbyhold::api::v1::document {

// The place's documents, oldest first; an unknown place has none.
template <DocumentRepository R>
http::Handler GetPlaceDocumentsHandler(R& rows) {
  return [&rows](http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    auto documents = co_await rows.GetByPlaceID(c.IntParam("placeId"));
    if (!documents) co_return ServerError(documents.error());
    helpers::ApplyLocation(c, *documents);
    c.Json(dto::ToJsonText(mappers::ToDocumentsResponse(*documents)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::document
