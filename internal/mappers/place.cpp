#include "internal/mappers/place.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "internal/helpers/time_text.h"

namespace cubbyhold::mappers {

namespace {

using ChildMap = std::unordered_map<int64_t, std::vector<const models::Place*>>;

// Byte order: string_view compares through char_traits<char>, i.e. as unsigned char.
void SortByTitle(std::vector<dto::PlaceResponse>& list) {
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return std::string_view(a.Title) < std::string_view(b.Title);
  });
}

void SortByTitle(std::vector<dto::PlaceTree>& list) {
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return std::string_view(a.Place.Title) < std::string_view(b.Place.Title);
  });
}

const std::vector<const models::Place*>* ChildrenOf(const ChildMap& children, int64_t id) {
  auto it = children.find(id);
  return it == children.end() ? nullptr : &it->second;
}

// Fills the node's descendants: each child, in input order, gets its own children first, then
// each level is sorted by title. The walk keeps its path on the heap, so a tree of any height
// takes no native stack per level. It cannot loop: a place reached from a top-level place has
// an acyclic parent chain, and every place has one parent.
void FillNested(dto::PlaceTree& root, const ChildMap& children) {
  struct Frame {
    dto::PlaceTree node;
    const std::vector<const models::Place*>* kids;  // null for a leaf
    size_t next;
  };
  const auto* root_children = ChildrenOf(children, root.Place.ID);
  if (!root_children) return;
  std::vector<Frame> path;
  path.push_back(Frame{std::move(root), root_children, 0});
  while (true) {
    Frame& top = path.back();
    if (top.kids && top.next < top.kids->size()) {
      const models::Place* child = (*top.kids)[top.next++];
      path.push_back(
          Frame{dto::PlaceTree(ToPlaceResponse(*child)), ChildrenOf(children, child->ID), 0});
      continue;
    }
    SortByTitle(top.node.NestedPlaces);
    dto::PlaceTree done = std::move(top.node);
    path.pop_back();
    if (path.empty()) {
      root = std::move(done);
      return;
    }
    path.back().node.NestedPlaces.push_back(std::move(done));
  }
}

}  // namespace

dto::PlaceResponse ToPlaceResponse(const models::Place& place) {
  return dto::PlaceResponse{place.ID, place.ParentID, place.Title,
                            helpers::FormatTime(place.CreatedAt),
                            helpers::FormatTime(place.UpdatedAt)};
}

models::AddPlaceRequest ToAddPlaceRequest(const dto::AddPlaceRequest& request) {
  return models::AddPlaceRequest{request.Title, request.ParentID};
}

models::UpdatePlaceRequest ToUpdatePlaceRequest(int64_t id,
                                                const dto::UpdatePlaceRequest& request) {
  return models::UpdatePlaceRequest{id, request.Title, request.ParentID};
}

std::vector<dto::PlaceResponse> ToPlacesResponse(const std::vector<models::Place>& places) {
  std::vector<dto::PlaceResponse> out;
  out.reserve(places.size());
  for (const auto& p : places) out.push_back(ToPlaceResponse(p));
  SortByTitle(out);
  return out;
}

std::vector<dto::PlaceTree> ToPlaceTreeResponse(const std::vector<models::Place>& places) {
  // Children of every parent identifier named, in input order, whether or not that parent
  // exists; the walk below only ever looks up places it has reached.
  ChildMap children;
  std::vector<dto::PlaceTree> top;
  for (const auto& p : places) {
    if (p.ParentID) {
      children[*p.ParentID].push_back(&p);
    } else {
      top.emplace_back(ToPlaceResponse(p));
    }
  }
  SortByTitle(top);
  for (auto& node : top) FillNested(node, children);
  return top;
}

}  // namespace cubbyhold::mappers
