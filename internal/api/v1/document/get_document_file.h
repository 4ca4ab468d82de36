/*
 * Finds a document's row by the id in the path, opens the stored file that the row names and sends
 * it with the row's content type and title.
 */
#pragma once

#include <string>

#include "internal/api/frame.h"
#include "internal/api/v1/document/interfaces.h"
#include "internal/api/v1/document/serve.h"

namespace cubbyhold::api::v1::document {

// The document's file as it was uploaded, with the token like every route of the API.
template <DocumentRepository R, DocumentStore F>
http::Handler GetDocumentFileHandler(R& rows, F& store) {
  return [&rows, &store](http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    const int64_t id = c.IntParam("documentId");
    auto document = co_await rows.Get(id);
    if (!document) {
      if (document.error().IsNoRows()) {
        co_return HttpError{404, "document: there is no document " + std::to_string(id)};
      }
      co_return ServerError(document.error());
    }
    // A missing row was a 404 above; a file that will not open although its row exists is a server
    // error.
    auto file = store.Open(document->File);
    if (!file) co_return ServerError(file.error());
    SendStored(c, std::move(*file), document->ContentType,
               Disposition(document->ContentType, document->Title));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::document
