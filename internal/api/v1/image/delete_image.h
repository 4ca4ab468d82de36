#pragma once

#include "internal/api/frame.h"
#include "internal/api/v1/image/interfaces.h"

namespace cubbyhold::api::v1::image {

// The deletion both kinds of image share: R is the place or the thing image repository.
template <typename R, FileRepository F>
http::Handler DeleteImageHandler(R& images, F& files) {
  return [&images, &files](http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    const int64_t id = c.IntParam("imageId");
    // The row, for the name of its file; a missing one is 400 {}.
    auto image = co_await images.Get(id);
    if (!image) co_return image.error().IsNoRows() ? Status(400) : ServerError(image.error());
    // The row first, on its own, so no row is left naming a removed file.
    auto deleted = co_await images.Delete(id);
    if (!deleted) co_return ServerError(deleted.error());
    // Then the file; one that is already gone is fine.
    auto removed = co_await files.Delete(image->Image);
    if (!removed) co_return ServerError(removed.error());
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::image
