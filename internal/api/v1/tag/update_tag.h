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
    // 1. The tag's identifier from the path.
    auto id = IntParam(c, "tagId");
    if (!id) co_return id.error();
    // 2. The body, validated.
    auto body = DecodeBody<dto::UpdateTagRequest>(c);
    if (!body) co_return body.error();
    if (auto v = dto::Validate(*body); !v.ok()) {
      WriteValidationFailure(c, v);
      co_return std::nullopt;
    }
    // 3. The change, on its own.
    auto updated = co_await tags.Update(
        mappers::ToUpdateTagRequest(*id, std::move(body->Title), std::move(body->Style)), nullptr);
    if (!updated) co_return ServerError(updated.error());
    // 4. The tag as it is now; any failure, a missing row included, is 500.
    auto tag = co_await tags.Get(*id);
    if (!tag) co_return ServerError(tag.error());
    // 5. Present it in the caller's zone.
    helpers::ApplyLocation(c, *tag);
    c.Json(dto::ToJson(mappers::ToTagResponse(*tag)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::tag
