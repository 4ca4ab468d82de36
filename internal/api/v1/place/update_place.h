#pragma once

#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/place/interfaces.h"
#include "internal/dto/place.h"
#include "internal/helpers/location.h"
#include "internal/mappers/place.h"

namespace cubbyhold::api::v1::place {

inline constexpr const char* kMoveBelowItselfText =
    "a place cannot be moved below itself or one of its descendants";

template <PlaceRepository R, TokenClaims A>
http::Handler UpdatePlaceHandler(R& places, A& auth) {
  return [&places, &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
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
    // Write the title and the parent with what changed of them in the history, then commit.
    // The answer is the row as written; any failure, no rows included (a missing place), is 500.
    auto place = co_await places.Update(std::move(request), std::move(*by), &*tx);
    if (!place) co_return ServerError(place.error());
    if (auto committed = co_await places.CommitTx(&*tx); !committed) {
      co_return ServerError(committed.error());
    }
    helpers::ApplyLocation(c, *place);
    c.Json(dto::ToJsonText(mappers::ToPlaceResponse(*place)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::place
