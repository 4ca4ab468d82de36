#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/place/delete_interfaces.h"
#include "internal/api/v1/place/interfaces.h"
#include "internal/models/records.h"

namespace cubbyhold::api::v1::place {

// DELETE /api/v1/places/:placeId: the place with everything kept in it, in one transaction;
// the photograph files go after the commit. A missing place, or one with child places, is
// 400 {} and nothing is deleted: subtrees are deleted from the bottom up. With the trash on,
// the rows are kept in a trash record and the files go into its directory.
template <PlaceRepository P, PlaceCascade C, FileRepository F, TokenClaims A>
http::Handler DeletePlaceHandler(P& places, C& cascade, F& files, A& auth) {
  return [&places, &cascade, &files,
          &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("placeId");
    auto by = TokenName(auth, c);
    if (!by) co_return by.error();
    auto tx = co_await places.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    auto deleted = co_await cascade.DeletePlaceRows(id, std::move(*by), &*tx);
    if (!deleted) co_return ServerError(deleted.error());
    if (deleted->outcome != models::PlaceDeletion::Outcome::kDeleted) co_return Status(400);
    // Until the commit nothing of the deletion is visible; a failure above rolls it all back.
    if (auto r = co_await places.CommitTx(&*tx); !r) co_return ServerError(r.error());
    if (auto failed = co_await DisposeFiles(files, deleted->files, deleted->trash_id))
      co_return failed;
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::place
