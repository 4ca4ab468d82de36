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
// and both records must exist; a missing one is 400 {}. The tag is read here; the thing is
// looked for by the statement that writes the link, which says whether it found it.
template <TagRepository R>
boost::asio::awaitable<base::Result<LinkEnds, HttpError>> ReadLinkEnds(const Context& c, R& tags) {
  const int64_t tag_id = c.IntParam("tagId");
  const int64_t thing_id = c.IntParam("thingId");
  auto tag = co_await tags.Get(tag_id);
  if (!tag) co_return tag.error().IsNoRows() ? Status(400) : ServerError(tag.error());
  co_return LinkEnds{tag_id, thing_id, std::move(*tag)};
}

}  // namespace cubbyhold::api::v1::tag
