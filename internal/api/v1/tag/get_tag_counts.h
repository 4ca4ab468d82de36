#pragma once

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/tag/browse_interfaces.h"
#include "internal/dto/browse.h"
#include "internal/mappers/browse.h"

namespace cubbyhold::api::v1::tag {

// GET /api/v1/tags/counts: every tag with its number of things, sorted as GET /api/v1/tags.
template <TagBrowse B>
http::Handler GetTagCountsHandler(B& browse) {
  return [&browse](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto counts = co_await browse.TagCounts();
    if (!counts) co_return ServerError(counts.error());
    c.Json(dto::ToJsonText(mappers::ToTagCountsResponse(std::move(*counts))));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::tag
