#pragma once

#include <boost/asio/awaitable.hpp>
#include <utility>
#include <vector>

#include "internal/api/frame.h"
#include "internal/api/v1/thing/interfaces.h"
#include "internal/dto/thing.h"
#include "internal/helpers/location.h"
#include "internal/mappers/history.h"
#include "internal/mappers/thing.h"

namespace cubbyhold::api::v1::thing {

// PUT /api/v1/things/:thingId: writes only what changed, in one transaction that is committed
// even when nothing did. Each change (title, description, place) is recorded in the history on
// that transaction.
template <ThingRepository R, PlaceThingRepository P, HistoryRecorder H, TokenClaims A>
http::Handler UpdateThingHandler(R& things, P& place_things, H& history, A& auth) {
  return [&things, &place_things, &history,
          &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("thingId");
    auto body = DecodeBody<dto::UpdateThingRequest>(c);
    if (!body) co_return body.error();
    if (auto v = dto::Validate(*body); !v.ok()) {
      WriteValidationFailure(c, v);
      co_return std::nullopt;
    }
    auto by = TokenName(auth, c);
    if (!by) co_return by.error();
    // Any failure to read the thing or its place is the client's 400 with its text.
    auto stored = co_await things.Get(id);
    if (!stored) co_return Failure(400, stored.error());
    auto link = co_await place_things.GetByThingID(id);
    if (!link) co_return Failure(400, link.error());
    // The transaction holds the locks that deletions take. A deletion of the thing or of its
    // place that got them first has removed the thing by now: the same answer as for a thing
    // that never was. The place is compared as it is now.
    auto tx = co_await things.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    auto current_place = co_await place_things.LockThing(id, &*tx);
    if (!current_place) {
      co_return current_place.error().IsNoRows() ? Failure(400, current_place.error())
                                                 : ServerError(current_place.error());
    }
    const int64_t place_id = body->PlaceID;
    std::vector<models::Change> changes;
    if (body->Title != stored->Title) {
      changes.push_back(mappers::ThingChange(id, "renamed", {{"title", stored->Title}},
                                             {{"title", body->Title}}));
    }
    if (body->Description != stored->Description) {
      changes.push_back(mappers::ThingChange(id, "edited", {{"description", stored->Description}},
                                             {{"description", body->Description}}));
    }
    // Only what differs is written.
    if (!changes.empty()) {
      auto r = co_await things.Update(mappers::ToUpdateThingRequest(id, std::move(*body)), &*tx);
      if (!r) co_return ServerError(r.error());
    }
    if (place_id != *current_place) {
      auto r =
          co_await place_things.UpdatePlace(mappers::ToUpdatePlaceThingRequest(id, place_id), &*tx);
      if (!r) co_return ServerError(r.error());
      changes.push_back(mappers::ThingChange(id, "moved", mappers::PlaceValue(*current_place),
                                             mappers::PlaceValue(place_id)));
    }
    for (auto& change : changes) {
      if (auto r = co_await history.Record(std::move(change), *by, &*tx); !r) {
        co_return ServerError(r.error());
      }
    }
    if (auto r = co_await things.CommitTx(&*tx); !r) co_return ServerError(r.error());
    auto thing = co_await things.Get(id);
    if (!thing) co_return ServerError(thing.error());
    helpers::ApplyLocation(c, *thing);
    c.Json(dto::ToJsonText(mappers::ToThingResponse(std::move(*thing))));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::thing
