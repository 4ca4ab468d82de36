#pragma once

#include <algorithm>
#include <iterator>

#include "internal/api/frame.h"
#include "internal/api/v1/image/interfaces.h"
#include "internal/dto/image.h"
#include "internal/helpers/location.h"
#include "internal/mappers/image.h"

namespace cubbyhold::api::v1::image {

template <PlaceImageRepository P, ThingImageRepository T>
http::Handler GetPlaceImagesHandler(P& place_images, T& thing_images) {
  return [&place_images, &thing_images](http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    const int64_t id = c.IntParam("placeId");
    // Photographs of every place in the subtree.
    auto images = co_await place_images.GetByPlaceID(id);
    if (!images) co_return ServerError(images.error());
    // Photographs of every thing kept in the subtree.
    auto thing_list = co_await thing_images.GetByPlaceID(id);
    if (!thing_list) co_return ServerError(thing_list.error());
    // Place photographs first, then thing photographs.
    images->insert(images->end(), std::make_move_iterator(thing_list->begin()),
                   std::make_move_iterator(thing_list->end()));
    // Newest first; equal times come out in no defined order.
    std::sort(images->begin(), images->end(), [](const auto& a, const auto& b) {
      return a.CreatedAt.instant > b.CreatedAt.instant;
    });
    // Present them in the caller's zone; an unknown place gives an empty list.
    helpers::ApplyLocation(c, *images);
    c.Json(dto::ToJsonText(dto::ImagesResponse{mappers::ToImagesResponse(*images)}));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::image
