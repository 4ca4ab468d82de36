#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/dto/tag.h"
#include "internal/models/records.h"
#include "internal/models/requests.h"

namespace cubbyhold::mappers {

models::AddTagRequest ToAddTagRequest(std::string title, std::string style);
models::UpdateTagRequest ToUpdateTagRequest(int64_t tag_id, std::string title, std::string style);
models::AddThingTagRequest ToAddThingTagRequest(int64_t tag_id, int64_t thing_id);
models::DeleteThingTagRequest ToDeleteThingTagRequest(int64_t tag_id, int64_t thing_id);

// Times are written in the zone the record carries.
dto::TagResponse ToTagResponse(const models::Tag& tag);
// The tag part of an attachment; the thing is dropped.
dto::TagResponse ThingTagToTagResponse(const models::ThingTag& link);
// Sorted by the raw bytes of the titles; the order of equal titles is not defined.
std::vector<dto::TagResponse> ToTagsResponse(const std::vector<models::Tag>& tags);

// Orders tag responses by the raw bytes of their titles.
void SortByTitle(std::vector<dto::TagResponse>& tags);

}  // namespace cubbyhold::mappers
