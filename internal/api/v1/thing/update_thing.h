#pragma once

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/thing/interfaces.h"
#include "internal/dto/thing.h"
#include "internal/helpers/location.h"
#include "internal/mappers/thing.h"

namespace cubbyhold::api::v1::thing {

// PUT /api/v1/things/:thingId: writes only what differs, with an entry in the thing's history
// for each difference (title, description, place), in one statement. It takes the locks that
// deletions take: a deletion of the thing or of its place that got them first has removed the
// thing by then, the same answer as for a thing that never was.
template <ThingRepository R, TokenClaims A>
http::Handler UpdateThingHandler(R& things, A& auth) {
  return [&things, &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("thingId");
    auto body = DecodeBody<dto::UpdateThingRequest>(c);
    if (!body) co_return body.error();
    if (auto v = dto::Validate(*body); !v.ok()) {
      WriteValidationFailure(c, v);
      co_return std::nullopt;
    }
    auto by = TokenName(auth, c);
    if (!by) co_return by.error();
    const int64_t place_id = body->PlaceID;
    // A missing thing (or one without its place) is the client's 400 with the no-rows text. The
    // answer is the thing as the statement left it, even should a deletion take it right after.
    auto thing = co_await things.Update(mappers::ToUpdateThingRequest(id, std::move(*body)),
                                        place_id, std::move(*by));
    if (!thing) {
      co_return thing.error().IsNoRows() ? Failure(400, thing.error()) : ServerError(thing.error());
    }
    helpers::ApplyLocation(c, *thing);
    c.Json(dto::ToJsonText(mappers::ToThingResponse(std::move(*thing))));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::thing
