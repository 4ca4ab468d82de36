#pragma once

// What the tag views need: the browse repository's tag lists, and the places above the things
// listed, for their paths.

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <vector>

#include "internal/api/v1/tag/interfaces.h"
#include "internal/models/browse.h"
#include "internal/models/find.h"
#include "internal/services/db/db.h"

namespace cubbyhold::api::v1::tag {

template <class R>
concept TagBrowse = requires(R& r, int64_t id, models::ThingOrder order,
                             models::FindLanguage language) {
  { r.TagThingRows(id, order, language, id, id) } -> std::same_as<Async<services::db::Rows>>;
  { r.TagThingCount(id) } -> std::same_as<Async<int64_t>>;
  { r.TagCounts() } -> std::same_as<Async<std::vector<models::TagCount>>>;
};

// The places with these ids and all their ancestors.
template <class R>
concept PlacePaths = requires(R& r, std::vector<int64_t> ids) {
  { r.Places(ids) } -> std::same_as<Async<std::vector<models::FindPlace>>>;
};

}  // namespace cubbyhold::api::v1::tag
