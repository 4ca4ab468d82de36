/*
 * Creates a tag from the request body, then reads the row back so that the answer shows what was
 * stored.
 */
#pragma once

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/tag/interfaces.h"
#include "internal/dto/tag.h"
#include "internal/helpers/location.h"
#include "internal/mappers/tag.h"

namespace cubbyhold::api::v1::tag {

// POST /api/v1/tags
template <TagRepository R>
http::Handler AddTagHandler(R& tags) {
  return [&tags](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto body = DecodeBody<dto::AddTagRequest>(c);
    if (!body) co_return body.error();
    // The failure is written to the response here, so std::nullopt is returned: there is no error
    // left to answer.
    if (auto v = dto::Validate(*body); !v.ok()) {
      WriteValidationFailure(c, v);
      co_return std::nullopt;
    }
    // No transaction is passed, as this is the request's only write; nothing takes it back if the
    // read below fails.
    auto id = co_await tags.Add(
        mappers::ToAddTagRequest(std::move(body->Title), std::move(body->Style)), nullptr);
    if (!id) co_return ServerError(id.error());
    // The row was just written: even a missing one is a server failure now.
    auto tag = co_await tags.Get(*id);
    if (!tag) co_return ServerError(tag.error());
    helpers::ApplyLocation(c, *tag);
    c.Json(dto::ToJsonText(mappers::ToTagResponse(*tag)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::tag
