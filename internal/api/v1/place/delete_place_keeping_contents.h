#pragma once

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/place/browse_interfaces.h"
#include "internal/api/v1/place/delete_interfaces.h"
#include "internal/api/v1/place/interfaces.h"
#include "internal/dto/browse.h"
#include "internal/mappers/browse.h"

namespace cubbyhold::api::v1::place {

inline constexpr const char* kTopLevelKeepsNothingText =
    "a top-level place that holds things or places cannot keep its contents: there is no place "
    "above it to take them";

// DELETE /api/v1/places/:placeId/keeping-contents: the place's things and child places move to
// its parent and the place goes with its own photographs, in one transaction; the files go
// after the commit (into the trash record's directory with the trash on). The answer says where
// the contents went and how many moved. A missing place is 404 {}.
template <PlaceRepository P, PlaceKeepingCascade C, FileRepository F, TokenClaims A>
http::Handler DeletePlaceKeepingContentsHandler(P& places, C& cascade, F& files, A& auth) {
  return [&places, &cascade, &files,
          &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    using Outcome = models::PlaceKeepingDeletion::Outcome;
    const int64_t id = c.IntParam("placeId");
    auto by = TokenName(auth, c);
    if (!by) co_return by.error();
    auto tx = co_await places.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    auto deleted = co_await cascade.DeletePlaceKeepingContents(id, std::move(*by), &*tx);
    if (!deleted) co_return ServerError(deleted.error());
    if (deleted->outcome == Outcome::kMissing) co_return Status(404);
    if (deleted->outcome == Outcome::kTopLevelWithContents) {
      co_return HttpError{400, kTopLevelKeepsNothingText};
    }
    if (auto r = co_await places.CommitTx(&*tx); !r) co_return ServerError(r.error());
    if (auto failed = co_await DisposeFiles(files, deleted->files, deleted->trash_id))
      co_return failed;
    c.Json(dto::ToJsonText(mappers::ToKeepingContentsResponse(*deleted)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::place
