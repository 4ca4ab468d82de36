#include "internal/dto/place.h"

#include <boost/json.hpp>
#include <charconv>

#include "internal/base/json_text.h"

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

boost::json::value ToJson(const PlaceResponse& r) {
  boost::json::object o;
  o["id"] = r.ID;
  o["parent_id"] = r.ParentID ? boost::json::value(*r.ParentID) : boost::json::value(nullptr);
  o["title"] = r.Title;
  o["created_at"] = r.CreatedAt;
  o["updated_at"] = r.UpdatedAt;
  return o;
}

boost::json::value ToJson(const PlacesResponse& r) {
  boost::json::array places;
  places.reserve(r.Places.size());
  for (const auto& p : r.Places) places.push_back(ToJson(p));
  boost::json::object o;
  o["places"] = std::move(places);
  return o;
}

namespace {

// Appends text as a JSON string, escaped by Boost.JSON's serializer and with "<", ">" and "&"
// written as every response writes them.
void AppendJsonString(std::string& out, std::string_view text) {
  thread_local boost::json::serializer serializer;
  serializer.reset(text);
  char buffer[1024];
  while (!serializer.done()) {
    base::AppendEscapedJson(out, serializer.read(buffer, sizeof(buffer)));
  }
}

void AppendInt(std::string& out, int64_t v) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), v);
  out.append(digits, end);
}

// The place object exactly as ToJson(PlaceResponse) serializes, written straight into the text:
// a tree of thousands of places is then one growing string, not thousands of JSON values.
void AppendPlace(std::string& out, const PlaceResponse& r) {
  out += R"({"id":)";
  AppendInt(out, r.ID);
  out += R"(,"parent_id":)";
  if (r.ParentID) {
    AppendInt(out, *r.ParentID);
  } else {
    out += "null";
  }
  out += R"(,"title":)";
  AppendJsonString(out, r.Title);
  out += R"(,"created_at":)";
  AppendJsonString(out, r.CreatedAt);
  out += R"(,"updated_at":)";
  AppendJsonString(out, r.UpdatedAt);
  out += '}';
}

}  // namespace

std::string ToJsonText(const PlaceTreeResponse& r) {
  if (r.Places.empty()) return R"({"places":null})";
  // Each frame is a "nested" (or the top-level) array being written; its node objects are
  // closed when the array is.
  struct Frame {
    const std::vector<PlaceTree>* nodes;
    size_t next;
  };
  std::string out = R"({"places":[)";
  out.reserve(64 * 1024);
  std::vector<Frame> stack{{&r.Places, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.nodes->size()) {
      out += ']';
      stack.pop_back();
      if (!stack.empty()) out += '}';
      continue;
    }
    if (top.next > 0) out += ',';
    const PlaceTree& node = (*top.nodes)[top.next++];
    out += R"({"place":)";
    AppendPlace(out, node.Place);
    out += R"(,"nested":)";
    if (node.NestedPlaces.empty()) {
      out += "null}";
    } else {
      out += '[';
      stack.push_back({&node.NestedPlaces, 0});
    }
  }
  out += '}';
  return out;
}

}  // namespace cubbyhold::dto
