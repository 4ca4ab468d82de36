#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/thing/interfaces.h"
#include "internal/api/v1/thing/search_text.h"
#include "internal/dto/thing.h"
#include "internal/helpers/location.h"
#include "internal/helpers/text.h"
#include "internal/mappers/thing.h"

namespace cubbyhold::api::v1::thing {

// GET /api/v1/things/search/:search
template <ThingRepository R>
http::Handler SearchThingHandler(R& things) {
  return [&things](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    // 1. The segment exactly as sent, still percent-encoded.
    // 2. Decoded as a query component; a malformed escape leaves nothing.
    std::string text = DecodeQueryComponent(c.Param("search"));
    // 3. Letters, digits and spaces only.
    if (!IsSearchText(text)) co_return Status(400);
    // 4. At least three characters between the outer spaces.
    std::string trimmed(helpers::TrimSpace(text));
    if (CodePoints(trimmed) < 3) co_return Status(400);
    // 5. Titles and descriptions that contain it.
    auto list = co_await things.Search(std::move(trimmed));
    if (!list) co_return ServerError(list.error());
    // 6. Present them in the caller's zone, most recently updated first.
    helpers::ApplyLocation(c, *list);
    dto::ThingsResponse response{mappers::ToThingsResponse(std::move(*list))};
    c.Json(dto::ToJson(response));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::thing
