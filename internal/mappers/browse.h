#pragma once

#include <cstdint>
#include <vector>

#include "internal/dto/browse.h"
#include "internal/models/browse.h"
#include "internal/models/request_locals.h"

namespace cubbyhold::mappers {

// The page in its order, times in the request's zone, each thing with its path (from the page's
// places; a place missing from them ends the path there) and its small picture.
dto::TagThingsResponse ToTagThingsResponse(const models::RequestLocals& c,
                                           models::TagThingsPage page, int64_t limit,
                                           int64_t offset);
std::vector<dto::TagCountResponse> ToTagCountsResponse(std::vector<models::TagCount> counts);
std::vector<dto::PlaceCountResponse> ToPlaceCountsResponse(
    const std::vector<models::PlaceCount>& counts);
dto::KeepingContentsResponse ToKeepingContentsResponse(const models::PlaceKeepingDeletion& d);

}  // namespace cubbyhold::mappers
