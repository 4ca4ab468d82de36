#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/tag/interfaces.h"

namespace cubbyhold::api::v1::tag {

// DELETE /api/v1/tags/:tagId: the tag's links go first, then the tag, in one transaction.
template <TagRepository R, ThingTagRepository L>
http::Handler DeleteTagHandler(R& tags, L& thing_tags) {
  return [&tags, &thing_tags](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("tagId");
    auto tag = co_await tags.Get(id);
    if (!tag) co_return tag.error().IsNoRows() ? Status(400) : ServerError(tag.error());
    auto tx = co_await tags.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    if (auto r = co_await thing_tags.DeleteByTagID(id, &*tx); !r) co_return ServerError(r.error());
    if (auto r = co_await tags.Delete(id, &*tx); !r) co_return ServerError(r.error());
    if (auto r = co_await tags.CommitTx(&*tx); !r) co_return ServerError(r.error());
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::tag
