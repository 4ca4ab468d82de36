#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/thing/interfaces.h"
#include "internal/api/v1/thing/search_text.h"
#include "internal/base/text.h"
#include "internal/dto/thing.h"
#include "internal/helpers/location.h"
#include "internal/mappers/thing.h"

namespace cubbyhold::api::v1::thing {

// GET /api/v1/things/search/:search
template <ThingRepository R>
http::Handler SearchThingHandler(R& things) {
  return [&things](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    // The segment as sent, decoded as a query component; a malformed escape leaves nothing.
    std::string text = DecodeQueryComponent(c.Param("search"));
    if (!IsSearchText(text)) co_return Status(400);
    std::string trimmed(base::TrimSpace(text));
    if (CodePoints(trimmed) < 3) co_return Status(400);
    auto list = co_await things.Search(std::move(trimmed));
    if (!list) co_return ServerError(list.error());
    // The answer lists them most recently updated first.
    helpers::ApplyLocation(c, *list);
    dto::ThingsResponse response{mappers::ToThingsResponse(std::move(*list))};
    c.Json(dto::ToJsonText(response));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::thing
