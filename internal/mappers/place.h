#pragma once

#include <cstdint>
#include <vector>

#include "internal/dto/place.h"
#include "internal/models/records.h"
#include "internal/models/requests.h"

namespace cubbyhold::mappers {

// Times are written as the wall clock of the zone the record carries.
dto::PlaceResponse ToPlaceResponse(const models::Place& place);
// A given parent (0 included) stays present; only an absent one makes a top-level place.
models::AddPlaceRequest ToAddPlaceRequest(const dto::AddPlaceRequest& request);
models::UpdatePlaceRequest ToUpdatePlaceRequest(int64_t id, const dto::UpdatePlaceRequest& request);
// Every place, sorted by title bytes.
std::vector<dto::PlaceResponse> ToPlacesResponse(const std::vector<models::Place>& places);
// The top-level places with their descendants, each level sorted by title bytes. Places whose
// parent chain does not end at a top-level place are left out. Empty when no place is
// top-level.
std::vector<dto::PlaceTree> ToPlaceTreeResponse(const std::vector<models::Place>& places);

}  // namespace cubbyhold::mappers
