#include "internal/dto/thing.h"

#include <boost/json.hpp>
#include <utility>

namespace cubbyhold::dto {

namespace {

template <class T>
base::Result<void> DecodeThing(const boost::json::object& object, std::string_view record, T& out) {
  ObjectReader reader(object, record);
  if (auto r = reader.Int("place_id", out.PlaceID); !r) return r;
  if (auto r = reader.Text("title", out.Title); !r) return r;
  return reader.Text("description", out.Description);
}

template <class T>
Validator ValidateThing(const T& r, const std::string& record) {
  Validator v;
  v.Required(record + ".PlaceID", r.PlaceID != 0);
  v.Required(record + ".Title", !r.Title.empty());
  return v;
}

// The six keys of a thing, in their order.
void PutThing(boost::json::object& o, const ThingResponse& r) {
  o.emplace("id", r.ID);
  o.emplace("place_id", r.PlaceID);
  o.emplace("title", r.Title);
  o.emplace("description", r.Description);
  o.emplace("created_at", r.CreatedAt);
  o.emplace("updated_at", r.UpdatedAt);
}

}  // namespace

base::Result<void> Decode(const boost::json::object& object, AddThingRequest& out) {
  return DecodeThing(object, "AddThingRequest", out);
}

base::Result<void> Decode(const boost::json::object& object, UpdateThingRequest& out) {
  return DecodeThing(object, "UpdateThingRequest", out);
}

Validator Validate(const AddThingRequest& r) { return ValidateThing(r, "AddThingRequest"); }

Validator Validate(const UpdateThingRequest& r) { return ValidateThing(r, "UpdateThingRequest"); }

boost::json::value ToJson(const ThingResponse& r, boost::json::storage_ptr sp) {
  boost::json::object o(std::move(sp));
  o.reserve(6);
  PutThing(o, r);
  return o;
}

boost::json::value ToJson(const ThingsResponse& r) {
  boost::json::array things;
  things.reserve(r.Things.size());
  for (const auto& t : r.Things) things.push_back(ToJson(t, things.storage()));
  boost::json::object o;
  o.emplace("things", std::move(things));
  return o;
}

boost::json::value ToJson(const ThingsExtResponse& r) {
  // A subtree listing holds thousands of small objects: one arena for all of them, released
  // with the value.
  boost::json::storage_ptr sp =
      boost::json::make_shared_resource<boost::json::monotonic_resource>();
  boost::json::array things(sp);
  things.reserve(r.Things.size());
  for (const auto& t : r.Things) {
    boost::json::object o(sp);
    o.reserve(7);
    PutThing(o, t);
    if (t.Tags) {
      boost::json::array tags(sp);
      tags.reserve(t.Tags->size());
      for (const auto& tag : *t.Tags) tags.push_back(ToJson(tag, sp));
      o.emplace("tags", std::move(tags));
    } else {
      o.emplace("tags", nullptr);
    }
    things.push_back(std::move(o));
  }
  boost::json::object out(sp);
  out.emplace("things", std::move(things));
  return out;
}

}  // namespace cubbyhold::dto
