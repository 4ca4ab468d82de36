/*
 * Pairs a place ID with an image string for an add request.
 */
#pragma once

#include <cstdint>
#include <string>

#include "internal/models/requests.h"

namespace cubbyhold::mappers {

models::AddPlaceImageRequest ToAddPlaceImageRequest(int64_t place_id, std::string image);

}  // namespace cubbyhold::mappers
