#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/api/frame.h"
#include "internal/api/v1/place/delete_interfaces.h"
#include "internal/api/v1/place/interfaces.h"
#include "internal/models/records.h"

namespace cubbyhold::api::v1::place {

// DELETE /api/v1/places/:placeId: the place with everything that hangs from it. Every dependent
// row goes before the row it depends on, all in one transaction; the photograph files go after
// the commit. A place with child places is refused: subtrees are deleted from the bottom up.
template <PlaceRepository P, PlaceImageRepository PI, ThingRepository T, ThingImageRepository TI,
          PlaceThingRepository PT, ThingTagRepository TT, ThingNotificationRepository N,
          FileRepository F>
http::Handler DeletePlaceHandler(P& places, PI& place_images, T& things, TI& thing_images,
                                 PT& place_things, TT& thing_tags, N& notifications, F& files) {
  return [&places, &place_images, &things, &thing_images, &place_things, &thing_tags,
          &notifications, &files](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    // 1. The place's identifier from the path.
    auto id = IntParam(c, "placeId");
    if (!id) co_return id.error();
    // 2. The place must exist; a missing one is 400 {}.
    if (auto place = co_await places.Get(*id); !place) {
      co_return place.error().IsNoRows() ? Status(400) : ServerError(place.error());
    }
    // 3. A place with a child place is refused with 400 {}, and nothing is deleted.
    auto children = co_await places.GetNestedPlaces(*id);
    if (!children) co_return ServerError(children.error());
    if (!children->empty()) co_return Status(400);
    // 4. The place's photographs.
    auto images = co_await place_images.GetByPlaceID(*id);
    if (!images) co_return ServerError(images.error());
    // 5. The things kept in the place.
    auto kept = co_await things.GetByPlaceID(*id);
    if (!kept) co_return ServerError(kept.error());
    // 6. Their identifiers and their photographs, in the order read.
    std::vector<int64_t> thing_ids;
    std::vector<models::Image> thing_photos;
    for (const auto& thing : *kept) {
      thing_ids.push_back(thing.ID);
      auto photos = co_await thing_images.GetByThingID(thing.ID);
      if (!photos) co_return ServerError(photos.error());
      thing_photos.insert(thing_photos.end(), photos->begin(), photos->end());
    }
    // 7. One transaction for every row.
    auto tx = co_await places.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    // 8. The place's photograph rows, noting their files.
    std::vector<std::string> place_files;
    for (const auto& image : *images) {
      place_files.push_back(image.Image);
      if (auto r = co_await place_images.Delete(image.ID, &*tx); !r)
        co_return ServerError(r.error());
    }
    // 9. The things' photograph rows.
    for (const auto& image : thing_photos) {
      if (auto r = co_await thing_images.Delete(image.ID, &*tx); !r)
        co_return ServerError(r.error());
    }
    // 10. Each thing after its place link, its tag links and its reminder; tags stay.
    for (const int64_t thing_id : thing_ids) {
      if (auto r = co_await place_things.DeleteThing(thing_id, &*tx); !r) {
        co_return ServerError(r.error());
      }
      if (auto r = co_await thing_tags.DeleteByThingID(thing_id, &*tx); !r) {
        co_return ServerError(r.error());
      }
      if (auto r = co_await notifications.Delete(thing_id, &*tx); !r) {
        co_return ServerError(r.error());
      }
      if (auto r = co_await things.Delete(thing_id, &*tx); !r) co_return ServerError(r.error());
    }
    // 11. The place itself.
    if (auto r = co_await places.Delete(*id, &*tx); !r) co_return ServerError(r.error());
    // 12. Commit; until here nothing of the deletion is visible.
    if (auto r = co_await places.CommitTx(&*tx); !r) co_return ServerError(r.error());
    // 13. The place's files; the first failure leaves the rest on disk.
    for (const auto& file : place_files) {
      if (auto r = co_await files.Delete(file); !r) co_return ServerError(r.error());
    }
    // 14. The things' files, the same way.
    for (const auto& image : thing_photos) {
      if (auto r = co_await files.Delete(image.Image); !r) co_return ServerError(r.error());
    }
    // 15. Nothing to show.
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::place
