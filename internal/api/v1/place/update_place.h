#pragma once

#include <utility>
#include <vector>

#include "internal/api/frame.h"
#include "internal/api/v1/place/interfaces.h"
#include "internal/dto/place.h"
#include "internal/helpers/location.h"
#include "internal/mappers/history.h"
#include "internal/mappers/place.h"

namespace cubbyhold::api::v1::place {

inline constexpr const char* kMoveBelowItselfText =
    "a place cannot be moved below itself or one of its descendants";

template <PlaceRepository R, HistoryRecorder H, TokenClaims A>
http::Handler UpdatePlaceHandler(R& places, H& history, A& auth) {
  return
      [&places, &history, &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
        const int64_t id = c.IntParam("placeId");
        auto body = DecodeBody<dto::UpdatePlaceRequest>(c);
        if (!body) co_return body.error();
        if (auto v = dto::Validate(*body); !v.ok()) {
          WriteValidationFailure(c, v);
          co_return std::nullopt;
        }
        auto by = TokenName(auth, c);
        if (!by) co_return by.error();
        auto request = mappers::ToUpdatePlaceRequest(id, *body);
        // Check and write in one transaction, after every earlier move has committed: two
        // opposing moves checked side by side could otherwise close a cycle together.
        auto tx = co_await places.BeginTx(services::db::IsolationLevel::kReadCommitted);
        if (!tx) co_return ServerError(tx.error());
        if (auto locked = co_await places.LockMoves(&*tx); !locked) {
          co_return ServerError(locked.error());
        }
        // A place may not become its own ancestor.
        if (request.ParentID) {
          auto below = co_await places.IsDescendantOrSelf(*request.ParentID, request.ID, &*tx);
          if (!below) co_return ServerError(below.error());
          if (*below) co_return HttpError{400, kMoveBelowItselfText};
        }
        // As it was, read on the transaction (which holds its connection already): with the
        // moves locked, its parent cannot change meanwhile. A missing place has no history.
        auto before = co_await places.Get(id, &*tx);
        if (!before && !before.error().IsNoRows()) co_return ServerError(before.error());
        // Write the title and the parent, record what changed, then commit.
        if (auto updated = co_await places.Update(request, &*tx); !updated) {
          co_return ServerError(updated.error());
        }
        std::vector<models::Change> changes;
        if (before && before->Title != request.Title) {
          changes.push_back(mappers::PlaceChange(id, "renamed", {{"title", before->Title}},
                                                 {{"title", request.Title}}));
        }
        if (before && before->ParentID != request.ParentID) {
          changes.push_back(mappers::PlaceChange(id, "moved", mappers::PlaceValue(before->ParentID),
                                                 mappers::PlaceValue(request.ParentID)));
        }
        for (auto& change : changes) {
          if (auto r = co_await history.Record(std::move(change), *by, &*tx); !r) {
            co_return ServerError(r.error());
          }
        }
        if (auto committed = co_await places.CommitTx(&*tx); !committed) {
          co_return ServerError(committed.error());
        }
        // Read it back; any failure, no rows included (a missing place), is 500.
        auto place = co_await places.Get(id);
        if (!place) co_return ServerError(place.error());
        helpers::ApplyLocation(c, *place);
        c.Json(dto::ToJsonText(mappers::ToPlaceResponse(*place)));
        co_return std::nullopt;
      };
}

}  // namespace cubbyhold::api::v1::place
