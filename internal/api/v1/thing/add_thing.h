#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/thing/interfaces.h"
#include "internal/dto/thing.h"
#include "internal/helpers/location.h"
#include "internal/mappers/history.h"
#include "internal/mappers/thing.h"

namespace cubbyhold::api::v1::thing {

// POST /api/v1/things: the thing and its place link are written in one transaction. The place
// is not looked up here; the schema decides whether an unknown one is refused. Its history
// begins on the same transaction.
template <ThingRepository R, PlaceThingRepository P, HistoryRecorder H, TokenClaims A>
http::Handler AddThingHandler(R& things, P& place_things, H& history, A& auth) {
  return [&things, &place_things, &history,
          &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto body = DecodeBody<dto::AddThingRequest>(c);
    if (!body) co_return body.error();
    if (auto v = dto::Validate(*body); !v.ok()) {
      WriteValidationFailure(c, v);
      co_return std::nullopt;
    }
    auto by = TokenName(auth, c);
    if (!by) co_return by.error();
    const int64_t place_id = body->PlaceID;
    boost::json::object created = mappers::PlaceValue(place_id);
    created["title"] = body->Title;
    auto tx = co_await things.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    auto id = co_await things.Add(mappers::ToAddThingRequest(std::move(*body)), &*tx);
    if (!id) co_return ServerError(id.error());
    auto linked = co_await place_things.Add(mappers::ToAddPlaceThingRequest(*id, place_id), &*tx);
    if (!linked) co_return ServerError(linked.error());
    if (auto r = co_await history.Record(mappers::ThingChange(*id, "created", {}, created),
                                         std::move(*by), &*tx);
        !r) {
      co_return ServerError(r.error());
    }
    if (auto r = co_await things.CommitTx(&*tx); !r) co_return ServerError(r.error());
    // The row was just written: even a missing one is a server failure now.
    auto thing = co_await things.Get(*id);
    if (!thing) co_return ServerError(thing.error());
    helpers::ApplyLocation(c, *thing);
    c.Json(dto::ToJsonText(mappers::ToThingResponse(std::move(*thing))));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::thing
