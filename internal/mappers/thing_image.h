/*
 * Pairs a thing ID with an image string for an add request.
 */
#pragma once

#include <cstdint>
#include <string>

#include "internal/models/requests.h"

namespace cubbyhold::mappers {

models::AddThingImageRequest ToAddThingImageRequest(int64_t thing_id, std::string image);

}  // namespace cubbyhold::mappers
