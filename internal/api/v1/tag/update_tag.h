#pragma once

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/tag/interfaces.h"
#include "internal/dto/tag.h"
#include "internal/helpers/location.h"
#include "internal/mappers/tag.h"

namespace cubbyhold::api::v1::tag {

// PUT /api/v1/tags/:tagId: the tag is not looked up first, so a missing one fails only at the
// read-back, as a server failure.
template <TagRepository R>
http::Handler UpdateTagHandler(R& tags) {
  return [&tags](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("tagId");
    auto body = DecodeBody<dto::UpdateTagRequest>(c);
    if (!body) co_return body.error();
    if (auto v = dto::Validate(*body); !v.ok()) {
      WriteValidationFailure(c, v);
      co_return std::nullopt;
    }
    auto updated = co_await tags.Update(
        mappers::ToUpdateTagRequest(id, std::move(body->Title), std::move(body->Style)), nullptr);
    if (!updated) co_return ServerError(updated.error());
    // Any failure reading it back, a missing row included, is 500.
    auto tag = co_await tags.Get(id);
    if (!tag) co_return ServerError(tag.error());
    helpers::ApplyLocation(c, *tag);
    c.Json(dto::ToJsonText(mappers::ToTagResponse(*tag)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::tag
