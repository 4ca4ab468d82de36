#pragma once

#include <vector>

#include "internal/dto/image.h"
#include "internal/models/records.h"

namespace cubbyhold::mappers {

// The creation time is written as the wall clock of the zone the record carries.
dto::ImageResponse ToImageResponse(const models::Image& image);
// In input order; an empty input gives an empty list.
std::vector<dto::ImageResponse> ToImagesResponse(const std::vector<models::Image>& images);

}  // namespace cubbyhold::mappers
