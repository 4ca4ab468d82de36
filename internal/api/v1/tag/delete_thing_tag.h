#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/tag/interfaces.h"
#include "internal/api/v1/tag/thing_tag_link.h"
#include "internal/mappers/history.h"
#include "internal/mappers/tag.h"

namespace cubbyhold::api::v1::tag {

// DELETE /api/v1/tags/:tagId/thing/:thingId: a link that does not exist is not an error (and
// leaves no entry in the thing's history).
template <TagRepository R, ThingRepository T, ThingTagRepository L, HistoryRecorder H,
          TokenClaims A>
http::Handler DeleteThingTagHandler(R& tags, T& things, L& thing_tags, H& history, A& auth) {
  return [&tags, &things, &thing_tags, &history,
          &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto ends = co_await ReadLinkEnds(c, tags, things);
    if (!ends) co_return ends.error();
    auto by = TokenName(auth, c);
    if (!by) co_return by.error();
    auto tx = co_await tags.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    auto removed = co_await thing_tags.Unlink(
        mappers::ToDeleteThingTagRequest(ends->tag_id, ends->thing_id), &*tx);
    if (!removed) co_return ServerError(removed.error());
    if (*removed) {
      const boost::json::object tag{{"tag_id", ends->tag_id}, {"title", ends->tag.Title}};
      auto r = co_await history.Record(mappers::ThingChange(ends->thing_id, "tag_removed", tag, {}),
                                       std::move(*by), &*tx);
      if (!r) co_return ServerError(r.error());
    }
    if (auto r = co_await tags.CommitTx(&*tx); !r) co_return ServerError(r.error());
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::tag
