/*
 * Builds the tag requests handed on from plain arguments, and the tag responses sent back from
 * records. Both the single and the list conversions go through ToTagResponse, and lists are then
 * ordered by SortByTitle, which works on finished responses so that other mappers can use it too.
 */
#include "internal/mappers/tag.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "internal/helpers/time_text.h"

namespace cubbyhold::mappers {

models::AddTagRequest ToAddTagRequest(std::string title, std::string style) {
  return models::AddTagRequest{std::move(title), std::move(style)};
}

models::UpdateTagRequest ToUpdateTagRequest(int64_t tag_id, std::string title, std::string style) {
  return models::UpdateTagRequest{tag_id, std::move(title), std::move(style)};
}

models::AddThingTagRequest ToAddThingTagRequest(int64_t tag_id, int64_t thing_id) {
  // The ids swap places here: the parameters start with the tag, the model with the thing. Both
  // are int64_t, so a mix-up would still compile.
  return models::AddThingTagRequest{thing_id, tag_id};
}

models::DeleteThingTagRequest ToDeleteThingTagRequest(int64_t tag_id, int64_t thing_id) {
  return models::DeleteThingTagRequest{thing_id, tag_id};
}

dto::TagResponse ToTagResponse(const models::Tag& tag) {
  return dto::TagResponse{tag.ID, tag.Title, tag.Style, helpers::FormatTime(tag.CreatedAt),
                          helpers::FormatTime(tag.UpdatedAt)};
}

dto::TagResponse ThingTagToTagResponse(const models::ThingTag& link) { return ToTagResponse(link); }

std::vector<dto::TagResponse> ToTagsResponse(const std::vector<models::Tag>& tags) {
  std::vector<dto::TagResponse> out;
  out.reserve(tags.size());
  for (const auto& t : tags) out.push_back(ToTagResponse(t));
  SortByTitle(out);
  return out;
}

void SortByTitle(std::vector<dto::TagResponse>& tags) {
  // string_view compares through char_traits<char>, which orders bytes as unsigned char; equal
  // titles keep the order they were read in, as the lists written from rows do.
  std::stable_sort(tags.begin(), tags.end(),
                   [](const dto::TagResponse& a, const dto::TagResponse& b) {
                     // Byte order puts "Z" (0x5a) before "a" (0x61), and ASCII titles before those
                     // starting with a UTF-8 multibyte letter.
                     return std::string_view(a.Title) < std::string_view(b.Title);
                   });
}

}  // namespace cubbyhold::mappers
