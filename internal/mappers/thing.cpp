/*
 * Converts things between request bodies, models and responses, moving the strings along since the
 * arguments are taken by value. The extended list first groups the tag links by thing, then walks
 * the things in order and hands each its group, so the cost grows with things plus links rather
 * than their product.
 */
#include "internal/mappers/thing.h"

#include <unordered_map>
#include <utility>

#include "internal/helpers/time_text.h"
#include "internal/mappers/tag.h"

namespace cubbyhold::mappers {

dto::ThingResponse ToThingResponse(models::Thing thing) {
  return dto::ThingResponse{thing.ID,
                            thing.PlaceID,
                            std::move(thing.Title),
                            std::move(thing.Description),
                            helpers::FormatTime(thing.CreatedAt),
                            helpers::FormatTime(thing.UpdatedAt)};
}

std::vector<dto::ThingResponse> ToThingsResponse(std::vector<models::Thing> things) {
  std::vector<dto::ThingResponse> out;
  out.reserve(things.size());
  for (auto& t : things) out.push_back(ToThingResponse(std::move(t)));
  return out;
}

std::vector<dto::ThingExtResponse> ToThingsExtResponse(std::vector<models::Thing> things,
                                                       std::vector<models::ThingTag> links) {
  std::vector<dto::ThingExtResponse> out;
  out.reserve(things.size());

  std::unordered_map<int64_t, std::vector<dto::TagResponse>> tags_of;
  tags_of.reserve(things.size());
  for (const auto& link : links) tags_of[link.ThingID].push_back(ThingTagToTagResponse(link));

  for (auto& t : things) {
    dto::ThingExtResponse ext;
    // Only the base part is assigned, which leaves Tags as constructed. From here t is moved from,
    // so the lookup below uses ext.ID.
    static_cast<dto::ThingResponse&>(ext) = ToThingResponse(std::move(t));
    if (auto it = tags_of.find(ext.ID); it != tags_of.end()) {
      SortByTitle(it->second);
      // Moving the group out relies on an id occurring once in the list; a repeated one would find
      // its tags already taken.
      ext.Tags = std::move(it->second);
    }
    out.push_back(std::move(ext));
  }
  return out;
}

models::AddThingRequest ToAddThingRequest(dto::AddThingRequest body) {
  return models::AddThingRequest{std::move(body.Title), std::move(body.Description)};
}

models::UpdateThingRequest ToUpdateThingRequest(int64_t thing_id, dto::UpdateThingRequest body) {
  return models::UpdateThingRequest{thing_id, std::move(body.Title), std::move(body.Description)};
}

}  // namespace cubbyhold::mappers
