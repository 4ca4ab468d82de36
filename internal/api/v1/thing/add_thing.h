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

// POST /api/v1/things: the thing, its place link and the start of its history are written in one
// statement. The place is not looked up here; the schema decides whether an unknown one is
// refused.
template <ThingRepository R, TokenClaims A>
http::Handler AddThingHandler(R& things, A& auth) {
  return [&things, &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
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
    // The answer is the row as written, with the times the database filled.
    auto thing =
        co_await things.Add(mappers::ToAddThingRequest(std::move(*body)), place_id,
                            mappers::ThingChange(0, "created", {}, created), std::move(*by));
    if (!thing) co_return ServerError(thing.error());
    helpers::ApplyLocation(c, *thing);
    c.Json(dto::ToJsonText(mappers::ToThingResponse(std::move(*thing))));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::thing
