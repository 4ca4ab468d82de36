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
    auto id = IntParam(c, "thingId");
    if (!id) co_return id.error();
    if (auto thing = co_await things.Get(*id); !thing) {
      co_return thing.error().IsNoRows() ? Status(400) : ServerError(thing.error());
    }
    auto tx = co_await things.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    if (auto r = co_await place_things.DeleteThing(*id, &*tx); !r) {
      co_return ServerError(r.error());
    }
    // Its photographs are read on the pool: the transaction has not touched them.
    auto images = co_await thing_images.GetByThingID(*id);
    if (!images) co_return ServerError(images.error());
    std::vector<std::string> paths;
    for (const auto& image : *images) {
      paths.push_back(image.Image);
      if (auto r = co_await thing_images.Delete(image.ID, &*tx); !r) {
        co_return ServerError(r.error());
      }
    }
    // The tags themselves stay.
    if (auto r = co_await thing_tags.DeleteByThingID(*id, &*tx); !r) {
      co_return ServerError(r.error());
    }
    if (auto r = co_await notifications.Delete(*id, &*tx); !r) co_return ServerError(r.error());
    if (auto r = co_await things.Delete(*id, &*tx); !r) co_return ServerError(r.error());
    if (auto r = co_await things.CommitTx(&*tx); !r) co_return ServerError(r.error());
    // The files go once the rows are gone; the first failure leaves the rest on disk.
    for (const auto& path : paths) {
      if (auto r = co_await files.Delete(path); !r) co_return ServerError(r.error());
    }
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::thing
