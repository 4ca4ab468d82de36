/*
 * Decodes, validates and writes things, with or without their tags. One pair of templates serves
 * both the add and the update request, and PutThing gives both Write overloads the same leading
 * keys in the same order. The list answers differ only in which Write their item type selects.
 */
#include "internal/dto/thing.h"

#include <boost/json.hpp>
#include <utility>

#include "internal/base/json_text.h"
#include "internal/dto/list_text.h"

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
  // Decoding leaves PlaceID at 0 when the key is absent or null, so 0 means not given and a 0 sent
  // in the body fails too. Description has no rule and may stay empty.
  v.Required(record + ".PlaceID", r.PlaceID != 0);
  v.Required(record + ".Title", !r.Title.empty());
  return v;
}

// The six keys of a thing, in their order, inside an object being written.
void PutThing(base::JsonText& j, const ThingResponse& r) {
  j.Key("id")
      .Int(r.ID)
      .Key("place_id")
      .Int(r.PlaceID)
      .Key("title")
      .String(r.Title)
      .Key("description")
      .String(r.Description)
      .Key("created_at")
      .String(r.CreatedAt)
      .Key("updated_at")
      .String(r.UpdatedAt);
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

void Write(base::JsonText& j, const ThingResponse& r) {
  j.BeginObject();
  PutThing(j, r);
  j.EndObject();
}

void Write(base::JsonText& j, const ThingExtResponse& r) {
  // The object is opened here instead of calling the ThingResponse overload, which would close it
  // before "tags" could be added at the same level.
  j.BeginObject();
  PutThing(j, r);
  j.Key("tags");
  // Tests whether the optional is set, not whether it holds tags: unset gives null, while a set
  // but empty vector gives [].
  if (r.Tags) {
    j.BeginArray();
    for (const auto& tag : *r.Tags) Write(j, tag);
    j.EndArray();
  } else {
    j.Null();
  }
  j.EndObject();
}

std::string ToJsonText(const ThingResponse& r) { return RecordText(r); }

std::string ToJsonText(const ThingsResponse& r) { return ListText("things", r.Things, 192); }

// The items' own type makes ListText pick the ThingExtResponse overload of Write over the one for
// its base, which would drop the tags.
std::string ToJsonText(const ThingsExtResponse& r) { return ListText("things", r.Things, 320); }

}  // namespace cubbyhold::dto
