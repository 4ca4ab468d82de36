#pragma once

#include "internal/api/frame.h"
#include "internal/api/v1/image/interfaces.h"

namespace cubbyhold::api::v1::image {

template <ThingImageRepository R, FileRepository F>
http::Handler DeleteThingImageHandler(R& thing_images, F& files) {
  return [&thing_images, &files](http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    // 1. The image's identifier from the path.
    auto id = IntParam(c, "imageId");
    if (!id) co_return id.error();
    // 2. The row, for the name of its file; a missing one is 400 {}.
    auto image = co_await thing_images.Get(*id);
    if (!image) co_return image.error().IsNoRows() ? Status(400) : ServerError(image.error());
    // 3. The row first, on its own, so no row is left naming a removed file.
    auto deleted = co_await thing_images.Delete(*id);
    if (!deleted) co_return ServerError(deleted.error());
    // 4. Then the file; one that is already gone is fine.
    auto removed = co_await files.Delete(image->Image);
    if (!removed) co_return ServerError(removed.error());
    // 5. Done.
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::image
