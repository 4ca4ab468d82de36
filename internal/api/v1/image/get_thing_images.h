/*
 * Answers one thing's photographs as JSON, from a single repository read that is adjusted to the
 * caller's zone and then mapped to the response.
 */
#pragma once

#include "internal/api/frame.h"
#include "internal/api/v1/image/interfaces.h"
#include "internal/dto/image.h"
#include "internal/helpers/location.h"
#include "internal/mappers/image.h"

namespace cubbyhold::api::v1::image {

template <ThingImageRepository T>
http::Handler GetThingImagesHandler(T& thing_images) {
  return [&thing_images](http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    const int64_t id = c.IntParam("thingId");
    // Its photographs, newest first; an unknown thing gives an empty list.
    auto images = co_await thing_images.GetByThingID(id);
    if (!images) co_return ServerError(images.error());
    // Changes the loaded rows in place, so it has to run before the mapping below reads their
    // times.
    helpers::ApplyLocation(c, *images);
    c.Json(dto::ToJsonText(dto::ImagesResponse{mappers::ToImagesResponse(*images)}));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::image
