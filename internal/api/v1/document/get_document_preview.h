/*
 * Sends the small picture kept for a document's file, once the row has confirmed that there is
 * one.
 */
#pragma once

#include <string>

#include "internal/api/frame.h"
#include "internal/api/v1/document/interfaces.h"
#include "internal/api/v1/document/serve.h"
#include "internal/models/small_picture.h"

namespace cubbyhold::api::v1::document {

// The JPEG of a PDF's first page; 404 for a document without one.
template <DocumentRepository R, DocumentStore F>
http::Handler GetDocumentPreviewHandler(R& rows, F& store) {
  return [&rows, &store](http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    const int64_t id = c.IntParam("documentId");
    auto document = co_await rows.Get(id);
    if (!document) {
      if (document.error().IsNoRows()) {
        co_return HttpError{404, "document: there is no document " + std::to_string(id)};
      }
      co_return ServerError(document.error());
    }
    // The row decides before the store is touched, so a document without a preview is 404, while a
    // recorded preview that will not open is a server error.
    if (!document->Preview) {
      co_return HttpError{404, "document: the document " + std::to_string(id) + " has no preview"};
    }
    // The preview's name is derived from the file's name, so whatever writes previews must use the
    // same rule.
    auto file = store.Open(models::SmallPictureName(document->File));
    if (!file) co_return ServerError(file.error());
    SendStored(c, std::move(*file), "image/jpeg", Disposition("image/jpeg", document->Title));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::document
