#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "internal/api/frame.h"
#include "internal/api/v1/thing/interfaces.h"

namespace cubbyhold::api::v1::thing {

// DELETE /api/v1/things/:thingId: the thing with its place link, photographs, tag links and
// reminder, all in one transaction; the photograph files go after the commit. Tags stay.
template <ThingRepository T, PlaceThingRepository PT, ThingImageRepository TI,
          ThingTagRepository TT, ThingNotificationRepository N, FileRepository F>
http::Handler DeleteThingHandler(T& things, PT& place_things, TI& thing_images, TT& thing_tags,
                                 N& notifications, F& files) {
  return [&things, &place_things, &thing_images, &thing_tags, &notifications,
          &files](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    // 1. The thing's identifier from the path.
    auto id = IntParam(c, "thingId");
    if (!id) co_return id.error();
    // 2. The thing must exist; a missing one is 400 {}.
    if (auto thing = co_await things.Get(*id); !thing) {
      co_return thing.error().IsNoRows() ? Status(400) : ServerError(thing.error());
    }
    // 3. One transaction for every row, holding the locks that moves take: a move under way
    //    ends first, one that comes later finds the thing gone. A thing without a link has
    //    nothing to lock and is deleted all the same.
    auto tx = co_await things.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    if (auto locked = co_await place_things.LockThing(*id, &*tx);
        !locked && !locked.error().IsNoRows()) {
      co_return ServerError(locked.error());
    }
    // 4. Its place link.
    if (auto r = co_await place_things.DeleteThing(*id, &*tx); !r) {
      co_return ServerError(r.error());
    }
    // 5. Its photographs, read on the transaction: with the thing locked, none can be added.
    auto images = co_await thing_images.GetByThingID(*id, &*tx);
    if (!images) co_return ServerError(images.error());
    // 6. Their rows, noting their files.
    std::vector<std::string> paths;
    for (const auto& image : *images) {
      paths.push_back(image.Image);
      if (auto r = co_await thing_images.Delete(image.ID, &*tx); !r) {
        co_return ServerError(r.error());
      }
    }
    // 7. Its tag links; the tags stay.
    if (auto r = co_await thing_tags.DeleteByThingID(*id, &*tx); !r) {
      co_return ServerError(r.error());
    }
    // 8. Its reminder.
    if (auto r = co_await notifications.Delete(*id, &*tx); !r) co_return ServerError(r.error());
    // 9. The thing itself.
    if (auto r = co_await things.Delete(*id, &*tx); !r) co_return ServerError(r.error());
    // 10. Commit; until here nothing of the deletion is visible.
    if (auto r = co_await things.CommitTx(&*tx); !r) co_return ServerError(r.error());
    // 11. The files; the first failure leaves the rest on disk.
    for (const auto& path : paths) {
      if (auto r = co_await files.Delete(path); !r) co_return ServerError(r.error());
    }
    // 12. Nothing to show.
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::thing
