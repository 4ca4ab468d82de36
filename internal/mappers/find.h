#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/dto/find.h"
#include "internal/models/find.h"

namespace cubbyhold::mappers {

// The hits in their order, each with its small picture (models::SmallPictureName), its path (from
// the places read upwards from the holders; top-level place first, a place missing from them ends
// the path there) and the code point offsets [start, end) of its matched part, given in hit order;
// the suggested words as they are.
dto::FindResponse ToFindResponse(std::vector<models::FindHit> hits,
                                 const std::vector<models::FindPlace>& places,
                                 const std::vector<std::pair<int64_t, int64_t>>& marks,
                                 std::vector<std::string> did_you_mean = {});

}  // namespace cubbyhold::mappers
