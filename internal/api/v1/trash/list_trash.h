#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/trash/interfaces.h"
#include "internal/mappers/trash.h"

namespace cubbyhold::api::v1::trash {

// GET /api/v1/trash: the records, the newest first, each with how many things, places and
// photographs it keeps, who deleted them and when.
template <TrashRepository R>
http::Handler ListTrashHandler(R& trash) {
  return [&trash](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto records = co_await trash.List();
    if (!records) co_return ServerError(records.error());
    c.Json(mappers::ToTrashJson(*records));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::trash
