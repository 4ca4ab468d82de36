#pragma once

#include <string>

#include "internal/api/frame.h"
#include "internal/api/v1/document/interfaces.h"

namespace cubbyhold::api::v1::document {

template <DocumentRepository R, FileRemover F>
http::Handler DeleteDocumentHandler(R& rows, F& files) {
  return [&rows, &files](http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    const int64_t id = c.IntParam("documentId");
    // The row first, so no row is left naming a removed file.
    auto file = co_await rows.Delete(id);
    if (!file) {
      if (file.error().IsNoRows()) {
        co_return HttpError{404, "document: there is no document " + std::to_string(id)};
      }
      co_return ServerError(file.error());
    }
    // Then the file and its preview; one already gone is fine.
    if (auto removed = co_await files.Delete(*file); !removed)
      co_return ServerError(removed.error());
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::document
