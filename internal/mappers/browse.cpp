/*
 * Turns the results of browsing by tag and by place into answers for the client. The listing of
 * things does the most: it indexes the page's places by ID once, then for each thing climbs the
 * parent links in that index to build its path, puts its times in the request's zone and names its
 * small picture. The other mappers carry counts over member by member.
 */
#include "internal/mappers/browse.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "internal/helpers/location.h"
#include "internal/helpers/time_text.h"
#include "internal/mappers/thing.h"
#include "internal/models/small_picture.h"

namespace cubbyhold::mappers {

namespace {

using PlacesByID = std::unordered_map<int64_t, const models::FindPlace*>;

// Climbs from the given place through ParentID, then reverses what it collected so that the
// outermost place comes first: with place 2 inside place 1, a call for 2 collects 2, 1 and returns
// 1, 2. A place_id missing from the index gives an empty path.
std::vector<dto::FindPlaceResponse> PathTo(int64_t place_id, const PlacesByID& places) {
  std::vector<dto::FindPlaceResponse> path;
  std::optional<int64_t> next = place_id;
  // At most one step per place read: a path never goes round.
  while (next && path.size() < places.size()) {
    auto it = places.find(*next);
    if (it == places.end()) break;
    path.push_back({it->second->ID, it->second->Title});
    next = it->second->ParentID;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

// A reminder date as the reminder routes write it, in the request's zone when it names one.
std::string ReminderText(models::Timestamp t, const models::RequestLocals& c) {
  // FindZone can succeed and still hold a null pointer; that case gets a zero offset. A name it
  // does not find leaves t as it came.
  if (c.timezone) {
    if (auto zone = helpers::FindZone(*c.timezone)) {
      t.zone = *zone;
      if (*zone == nullptr) t.offset = std::chrono::seconds{0};
    }
  }
  return helpers::FormatRFC3339(t);
}

}  // namespace

dto::TagThingsResponse ToTagThingsResponse(const models::RequestLocals& c,
                                           models::TagThingsPage page, int64_t limit,
                                           int64_t offset) {
  PlacesByID by_id;
  // The index points into page.places, so that vector must stay untouched until the last PathTo
  // call.
  for (const auto& p : page.places) by_id.emplace(p.ID, &p);
  dto::TagThingsResponse out;
  out.Total = page.total;
  out.Limit = limit;
  out.Offset = offset;
  out.Things.reserve(page.things.size());
  for (auto& item : page.things) {
    // Has to come before item.thing is moved from; item.image and item.reminder are members of
    // their own and stay readable after that move.
    helpers::ApplyLocation(c, item.thing);
    auto thing = ToThingResponse(std::move(item.thing));
    dto::ListedThingResponse r{thing.ID,
                               thing.PlaceID,
                               std::move(thing.Title),
                               std::move(thing.Description),
                               std::move(thing.CreatedAt),
                               std::move(thing.UpdatedAt),
                               PathTo(thing.PlaceID, by_id),
                               std::nullopt,
                               std::nullopt};
    if (item.image) r.Picture = models::SmallPictureName(*item.image);
    if (item.reminder) r.ReminderDate = ReminderText(*item.reminder, c);
    out.Things.push_back(std::move(r));
  }
  return out;
}

std::vector<dto::TagCountResponse> ToTagCountsResponse(std::vector<models::TagCount> counts) {
  std::vector<dto::TagCountResponse> out;
  out.reserve(counts.size());
  for (auto& t : counts) {
    out.push_back({t.tag_id, std::move(t.title), std::move(t.style), t.things});
  }
  return out;
}

std::vector<dto::PlaceCountResponse> ToPlaceCountsResponse(
    const std::vector<models::PlaceCount>& counts) {
  std::vector<dto::PlaceCountResponse> out;
  out.reserve(counts.size());
  for (const auto& p : counts) {
    out.push_back({p.place_id, p.things, p.subtree_things, p.subtree_places});
  }
  return out;
}

dto::KeepingContentsResponse ToKeepingContentsResponse(const models::PlaceKeepingDeletion& d) {
  return dto::KeepingContentsResponse{d.parent_id, d.moved_things, d.moved_places};
}

}  // namespace cubbyhold::mappers
