#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/api/frame.h"
#include "internal/api/v1/image/interfaces.h"
#include "internal/mappers/history.h"

namespace cubbyhold::api::v1::image {

// The deletion both kinds of image share: R is the place or the thing image repository, owner
// names which. The row goes on a transaction that first keeps it in the trash (when that is
// on) and records the removal in its thing's or place's history; then the file goes, into the
// record's trash directory or for good.
template <typename R, FileRepository F, PhotographTrash T, HistoryRecorder H, TokenClaims A>
http::Handler DeleteImageHandler(R& images, F& files, T& trash, H& history, A& auth,
                                 models::PhotographOf owner) {
  return [&images, &files, &trash, &history, &auth,
          owner](http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    const int64_t id = c.IntParam("imageId");
    auto by = TokenName(auth, c);
    if (!by) co_return by.error();
    // The row, for the name of its file; a missing one is 400 {}.
    auto image = co_await images.Get(id);
    if (!image) co_return image.error().IsNoRows() ? Status(400) : ServerError(image.error());
    // The row first, so no row is left naming a removed file.
    auto tx = co_await images.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    std::optional<int64_t> trash_id;
    if (trash.Enabled()) {
      auto kept = co_await trash.KeepPhotograph(owner, id, *by, &*tx);
      // Deleted by someone else meanwhile: there is nothing left to delete.
      if (!kept && kept.error().IsNoRows()) {
        WriteEmpty(c);
        co_return std::nullopt;
      }
      if (!kept) co_return ServerError(kept.error());
      trash_id = *kept;
    }
    if (auto deleted = co_await images.Delete(id, &*tx); !deleted) {
      co_return ServerError(deleted.error());
    }
    const boost::json::object removed{{"image_id", id}, {"image", image->Image}};
    auto change =
        image->ThingID
            ? mappers::ThingChange(*image->ThingID, "photograph_removed", removed, {})
            : mappers::PlaceChange(image->PlaceID.value_or(0), "photograph_removed", removed, {});
    if (auto r = co_await history.Record(std::move(change), std::move(*by), &*tx); !r) {
      co_return ServerError(r.error());
    }
    if (auto r = co_await images.CommitTx(&*tx); !r) co_return ServerError(r.error());
    // Then the file; one that is already gone is fine.
    const std::vector<std::string> names{image->Image};
    if (auto failed = co_await DisposeFiles(files, names, trash_id)) co_return failed;
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::image
