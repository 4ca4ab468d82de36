#pragma once

#include "internal/api/frame.h"
#include "internal/api/v1/place/interfaces.h"
#include "internal/mappers/list_rows.h"

namespace cubbyhold::api::v1::place {

// The tree is written from the rows themselves: it is the largest answer about places, asked
// for on every visit to the app's first page.
template <PlaceRepository R>
http::Handler GetPlaceTreeHandler(R& places) {
  return [&places](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto all = co_await places.GetAllRows();
    if (!all) co_return ServerError(all.error());
    // Present them in the caller's zone as the tree below the top-level places.
    mappers::RowTimes times(c);
    auto text = mappers::PlaceTreeText(*all, times);
    if (!text) co_return ServerError(text.error());
    c.Json(std::move(*text));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::place
