#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/history/interfaces.h"
#include "internal/api/v1/history/page.h"
#include "internal/mappers/history.h"

namespace cubbyhold::api::v1::history {

// GET /api/v1/places/:placeId/history?limit=&offset=: the place's changes, the newest first,
// each with the current name of the user who made it. The history outlives the place, so a
// deleted one still answers its entries, and one without any answers an empty list.
template <HistoryRepository R>
http::Handler GetPlaceHistoryHandler(R& history) {
  return [&history](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto page = ParsePage(c.Target());
    if (!page) co_return page.error();
    auto entries = co_await history.ForPlace(c.IntParam("placeId"), *page);
    if (!entries) co_return ServerError(entries.error());
    c.Json(mappers::ToHistoryJson(*entries));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::history
