#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/trash/interfaces.h"

namespace cubbyhold::api::v1::trash {

// DELETE /api/v1/trash/:id: the record and its files go for good. An unknown record is 404 {}.
template <TrashRepository R, TrashFiles F>
http::Handler DeleteTrashHandler(R& trash, F& files) {
  return [&trash, &files](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("id");
    auto taken = co_await trash.Take(id, nullptr);
    if (!taken) co_return taken.error().IsNoRows() ? Status(404) : ServerError(taken.error());
    if (auto r = files.EmptyTrash(id); !r) co_return ServerError(r.error());
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::trash
