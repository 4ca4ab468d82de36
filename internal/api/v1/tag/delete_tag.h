#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/tag/interfaces.h"

namespace cubbyhold::api::v1::tag {

// DELETE /api/v1/tags/:tagId: the tag's links go first, then the tag, in one transaction that
// first keeps both in the trash when that is on.
template <TagRepository R, ThingTagRepository L, TagTrash T, TokenClaims A>
http::Handler DeleteTagHandler(R& tags, L& thing_tags, T& trash, A& auth) {
  return [&tags, &thing_tags, &trash,
          &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("tagId");
    auto tag = co_await tags.Get(id);
    if (!tag) co_return tag.error().IsNoRows() ? Status(400) : ServerError(tag.error());
    auto by = TokenName(auth, c);
    if (!by) co_return by.error();
    auto tx = co_await tags.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    // A tag deleted by someone else meanwhile leaves nothing to keep, nor to delete.
    if (trash.Enabled()) {
      auto kept = co_await trash.KeepTag(id, std::move(*by), &*tx);
      if (!kept && !kept.error().IsNoRows()) co_return ServerError(kept.error());
    }
    if (auto r = co_await thing_tags.DeleteByTagID(id, &*tx); !r) co_return ServerError(r.error());
    if (auto r = co_await tags.Delete(id, &*tx); !r) co_return ServerError(r.error());
    if (auto r = co_await tags.CommitTx(&*tx); !r) co_return ServerError(r.error());
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::tag
