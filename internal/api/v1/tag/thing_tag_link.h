#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>

#include "internal/api/frame.h"
#include "internal/api/v1/tag/interfaces.h"
#include "internal/base/result.h"
#include "internal/models/records.h"

namespace cubbyhold::api::v1::tag {

// The two ends of a link between a tag and a thing, as the link routes name them.
struct LinkEnds {
  int64_t tag_id = 0;
  int64_t thing_id = 0;
  models::Tag tag;
};

// What adding and removing a link share: both identifiers from the path (:tagId, :thingId),
// and both records must exist; a missing one is 400 {}.
template <TagRepository R, ThingRepository T>
boost::asio::awaitable<base::Result<LinkEnds, HttpError>> ReadLinkEnds(const Context& c, R& tags,
                                                                       T& things) {
  const int64_t tag_id = c.IntParam("tagId");
  const int64_t thing_id = c.IntParam("thingId");
  auto tag = co_await tags.Get(tag_id);
  if (!tag) co_return tag.error().IsNoRows() ? Status(400) : ServerError(tag.error());
  auto thing = co_await things.Get(thing_id);
  if (!thing) co_return thing.error().IsNoRows() ? Status(400) : ServerError(thing.error());
  co_return LinkEnds{tag_id, thing_id, std::move(*tag)};
}

}  // namespace cubbyhold::api::v1::tag
