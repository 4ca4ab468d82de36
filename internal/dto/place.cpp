#include "internal/dto/place.h"

#include <boost/json.hpp>

#include "internal/base/json_text.h"
#include "internal/dto/list_text.h"

namespace cubbyhold::dto {

namespace {

template <class R>
base::Result<void> DecodePlace(const boost::json::object& object, std::string_view record, R& out) {
  ObjectReader reader(object, record);
  if (auto r = reader.Int("parent_id", out.ParentID); !r) return r;
  return reader.Text("title", out.Title);
}

}  // namespace

base::Result<void> Decode(const boost::json::object& object, AddPlaceRequest& out) {
  return DecodePlace(object, "AddPlaceRequest", out);
}

base::Result<void> Decode(const boost::json::object& object, UpdatePlaceRequest& out) {
  return DecodePlace(object, "UpdatePlaceRequest", out);
}

Validator Validate(const AddPlaceRequest& r) {
  Validator v;
  v.Required("AddPlaceRequest.Title", !r.Title.empty());
  return v;
}

Validator Validate(const UpdatePlaceRequest& r) {
  Validator v;
  v.Required("UpdatePlaceRequest.Title", !r.Title.empty());
  return v;
}

PlaceTree::~PlaceTree() {
  // Dismantle the subtree from a work list: each node handed to the list has its children
  // moved out first, so no destructor below this one has anything left to descend into.
  std::vector<PlaceTree> pending = std::move(NestedPlaces);
  while (!pending.empty()) {
    PlaceTree last = std::move(pending.back());
    pending.pop_back();
    for (auto& child : last.NestedPlaces) pending.push_back(std::move(child));
    last.NestedPlaces.clear();
  }
}

void Write(base::JsonText& j, const PlaceResponse& r) {
  j.BeginObject()
      .Key("id")
      .Int(r.ID)
      .Key("parent_id")
      .OptionalInt(r.ParentID)
      .Key("title")
      .String(r.Title)
      .Key("created_at")
      .String(r.CreatedAt)
      .Key("updated_at")
      .String(r.UpdatedAt)
      .EndObject();
}

std::string ToJsonText(const PlaceResponse& r) { return RecordText(r); }

std::string ToJsonText(const PlacesResponse& r) { return ListText("places", r.Places, 128); }

std::string ToJsonText(const PlaceTreeResponse& r) {
  if (r.Places.empty()) return R"({"places":null})";
  // Each frame is a "nested" (or the top-level) array being written; its node objects are
  // closed when the array is.
  struct Frame {
    const std::vector<PlaceTree>* nodes;
    size_t next;
  };
  base::JsonText j;
  j.Reserve(64 * 1024);
  j.BeginObject().Key("places").BeginArray();
  std::vector<Frame> stack{{&r.Places, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.nodes->size()) {
      j.EndArray();
      stack.pop_back();
      if (!stack.empty()) j.EndObject();
      continue;
    }
    const PlaceTree& node = (*top.nodes)[top.next++];
    j.BeginObject().Key("place");
    Write(j, node.Place);
    j.Key("nested");
    if (node.NestedPlaces.empty()) {
      j.Null().EndObject();
    } else {
      j.BeginArray();
      stack.push_back({&node.NestedPlaces, 0});
    }
  }
  j.EndObject();
  return std::move(j).Take();
}

}  // namespace cubbyhold::dto
