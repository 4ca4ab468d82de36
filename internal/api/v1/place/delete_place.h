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
// row goes before the row it depends on, all in one transaction that also reads them; the
// photograph files go after the commit. A place with child places is refused: subtrees are
// deleted from the bottom up.
template <PlaceRepository P, PlaceImageRepository PI, ThingRepository T, ThingImageRepository TI,
          PlaceThingRepository PT, ThingTagRepository TT, ThingNotificationRepository N,
          FileRepository F>
http::Handler DeletePlaceHandler(P& places, PI& place_images, T& things, TI& thing_images,
                                 PT& place_things, TT& thing_tags, N& notifications, F& files) {
  return [&places, &place_images, &things, &thing_images, &place_things, &thing_tags,
          &notifications, &files](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto id = IntParam(c, "placeId");
    if (!id) co_return id.error();
    // One transaction, which reads what it deletes under row locks: moves and deletions
    // that race with this one wait for it or it for them, so nothing is deleted that moved
    // out of the place meanwhile, and nothing that moved in survives without its place.
    auto tx = co_await places.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    // The place must exist; a missing one is 400 {}. From here on nothing new can refer to
    // it.
    auto exists = co_await places.LockRow(*id, &*tx);
    if (!exists) co_return ServerError(exists.error());
    if (!*exists) co_return Status(400);
    // A place with a child place is refused with 400 {}, and nothing is deleted.
    auto children = co_await places.GetNestedPlaces(*id, &*tx);
    if (!children) co_return ServerError(children.error());
    if (!children->empty()) co_return Status(400);
    auto images = co_await place_images.GetByPlaceID(*id, &*tx);
    if (!images) co_return ServerError(images.error());
    // The things kept in the place, locked.
    auto thing_ids = co_await place_things.LockByPlaceID(*id, &*tx);
    if (!thing_ids) co_return ServerError(thing_ids.error());
    // Their photographs, in the order of the things.
    std::vector<models::Image> thing_photos;
    for (const int64_t thing_id : *thing_ids) {
      auto photos = co_await thing_images.GetByThingID(thing_id, &*tx);
      if (!photos) co_return ServerError(photos.error());
      thing_photos.insert(thing_photos.end(), photos->begin(), photos->end());
    }
    // The place's photograph rows, noting their files.
    std::vector<std::string> place_files;
    for (const auto& image : *images) {
      place_files.push_back(image.Image);
      if (auto r = co_await place_images.Delete(image.ID, &*tx); !r)
        co_return ServerError(r.error());
    }
    // The things' photograph rows.
    for (const auto& image : thing_photos) {
      if (auto r = co_await thing_images.Delete(image.ID, &*tx); !r)
        co_return ServerError(r.error());
    }
    // Each thing after its place link, its tag links and its reminder; tags stay.
    for (const int64_t thing_id : *thing_ids) {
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
    if (auto r = co_await places.Delete(*id, &*tx); !r) co_return ServerError(r.error());
    // Commit; until here nothing of the deletion is visible.
    if (auto r = co_await places.CommitTx(&*tx); !r) co_return ServerError(r.error());
    // The place's files; the first failure leaves the rest on disk.
    for (const auto& file : place_files) {
      if (auto r = co_await files.Delete(file); !r) co_return ServerError(r.error());
    }
    // The things' files, the same way.
    for (const auto& image : thing_photos) {
      if (auto r = co_await files.Delete(image.Image); !r) co_return ServerError(r.error());
    }
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::place
