/*
 * Builds a search answer in one pass over the hits. The places are first indexed by id, and each
 * hit that has a holder then gets its path by climbing parent links through that index. The hits
 * are taken by value so that their strings can be moved into the response.
 */
#include "internal/mappers/find.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "internal/models/small_picture.h"

namespace cubbyhold::mappers {

namespace {

std::string KindText(models::FindKind kind) {
  switch (kind) {
    case models::FindKind::kThing:
      return "thing";
    case models::FindKind::kPlace:
      return "place";
    case models::FindKind::kTag:
      return "tag";
  }
  // Reached only by a value outside the three kinds, which then reads as a thing.
  return "thing";
}

using PlacesByID = std::unordered_map<int64_t, const models::FindPlace*>;

// Climbs from the place to its top, then reverses: with 3 inside 2 inside 1, it collects 3, 2, 1
// and returns 1, 2, 3.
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

}  // namespace

dto::FindResponse ToFindResponse(std::vector<models::FindHit> hits,
                                 const std::vector<models::FindPlace>& places,
                                 const std::vector<std::pair<int64_t, int64_t>>& marks,
                                 std::vector<std::string> did_you_mean) {
  PlacesByID by_id;
  // The index points into places, which must stay unchanged while it is used.
  for (const auto& p : places) by_id.emplace(p.ID, &p);
  dto::FindResponse out;
  out.Hits.reserve(hits.size());
  for (size_t i = 0; i < hits.size(); ++i) {
    auto& h = hits[i];
    dto::FindHitResponse r;
    r.Kind = KindText(h.Kind);
    r.ID = h.ID;
    r.Title = std::move(h.Title);
    if (h.HolderID) r.Path = PathTo(*h.HolderID, by_id);
    r.Match.Field = std::move(h.Field);
    r.Match.Text = std::move(h.Text);
    // A hit beyond the end of marks keeps the response's default offsets.
    if (i < marks.size()) std::tie(r.Match.Start, r.Match.End) = marks[i];
    r.Score = h.Score;
    if (h.Image) r.Picture = models::SmallPictureName(*h.Image);
    out.Hits.push_back(std::move(r));
  }
  out.DidYouMean = std::move(did_you_mean);
  return out;
}

}  // namespace cubbyhold::mappers
