#pragma once

#include <cstdint>
#include <vector>

#include "internal/dto/thing.h"
#include "internal/models/records.h"
#include "internal/models/requests.h"

namespace cubbyhold::mappers {

// Times are written in the zone the record carries.
dto::ThingResponse ToThingResponse(models::Thing thing);
// Same order as the input.
std::vector<dto::ThingResponse> ToThingsResponse(std::vector<models::Thing> things);
// The things in their order, each with its tags sorted by title (null when it has none); links
// to things outside the list are ignored.
std::vector<dto::ThingExtResponse> ToThingsExtResponse(std::vector<models::Thing> things,
                                                       std::vector<models::ThingTag> links);

models::AddThingRequest ToAddThingRequest(dto::AddThingRequest body);
models::UpdateThingRequest ToUpdateThingRequest(int64_t thing_id, dto::UpdateThingRequest body);

}  // namespace cubbyhold::mappers
