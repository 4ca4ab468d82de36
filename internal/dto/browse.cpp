/*
 * Decodes the request that moves things and writes the JSON for listed things, counts and the
 * results of moves. The Write overloads append one object to a writer the caller owns, so
 * TagThingsResponse can place many of them inside its array. The ToJsonText overloads return a
 * complete document, either from a writer of their own or through ListText.
 */
#include "internal/dto/browse.h"

#include <boost/json.hpp>
#include <utility>

#include "internal/dto/decode.h"
#include "internal/dto/list_text.h"

namespace cubbyhold::dto {

base::Result<void> Decode(const boost::json::object& object, MoveThingsRequest& out) {
  ObjectReader reader(object, "MoveThingsRequest");
  // Read first, so a bad place_id is reported even when ids is wrong too.
  if (auto r = reader.Int("place_id", out.PlaceID); !r) return r;
  const boost::json::value* ids = FindMember(object, "ids");
  // ObjectReader has no method for arrays, so the member is looked up directly; null counts as
  // absent, as it does there.
  if (ids == nullptr || ids->is_null()) return base::Result<void>{};
  if (!ids->is_array()) return base::MakeError("MoveThingsRequest.ids: must be an array of ids");
  for (const auto& id : ids->as_array()) {
    // Only the int64 kind passes, so 1.0 and "1" are refused. Ids before the bad one are already
    // in out, which is therefore usable only after success. Duplicates are kept.
    if (!id.is_int64()) return base::MakeError("MoveThingsRequest.ids: must be an array of ids");
    out.IDs.push_back(id.as_int64());
  }
  return base::Result<void>{};
}

void Write(base::JsonText& j, const ListedThingResponse& r) {
  j.BeginObject().Key("id").Int(r.ID).Key("place_id").Int(r.PlaceID);
  j.Key("title").String(r.Title).Key("description").String(r.Description);
  j.Key("created_at").String(r.CreatedAt).Key("updated_at").String(r.UpdatedAt);
  j.Key("path").BeginArray();
  // Elements go out in vector order, and an empty Path still yields an array.
  for (const auto& p : r.Path)
    j.BeginObject().Key("id").Int(p.ID).Key("title").String(p.Title).EndObject();
  j.EndArray();
  j.Key("picture").OptionalString(r.Picture).Key("reminder_date").OptionalString(r.ReminderDate);
  j.EndObject();
}

void Write(base::JsonText& j, const TagCountResponse& r) {
  j.BeginObject().Key("id").Int(r.ID).Key("title").String(r.Title).Key("style").String(r.Style);
  j.Key("things").Int(r.Things).EndObject();
}

void Write(base::JsonText& j, const PlaceCountResponse& r) {
  j.BeginObject().Key("id").Int(r.ID).Key("things").Int(r.Things);
  j.Key("subtree_things").Int(r.SubtreeThings).Key("subtree_places").Int(r.SubtreePlaces);
  j.EndObject();
}

std::string ToJsonText(const TagThingsResponse& r) {
  base::JsonText j;
  j.BeginObject().Key("things").BeginArray();
  for (const auto& t : r.Things) Write(j, t);
  j.EndArray().Key("total").Int(r.Total).Key("limit").Int(r.Limit).Key("offset").Int(r.Offset);
  j.EndObject();
  return std::move(j).Take();
}

std::string ToJsonText(const std::vector<TagCountResponse>& list) {
  return ListText("tags", list, 96);
}

std::string ToJsonText(const std::vector<PlaceCountResponse>& list) {
  return ListText("places", list, 80);
}

std::string ToJsonText(const MoveThingsResponse& r) {
  base::JsonText j;
  j.BeginObject().Key("moved").Int(r.Moved).Key("place_id").Int(r.PlaceID).EndObject();
  return std::move(j).Take();
}

std::string ToJsonText(const KeepingContentsResponse& r) {
  base::JsonText j;
  j.BeginObject().Key("parent_id").OptionalInt(r.ParentID);
  j.Key("moved_things").Int(r.MovedThings).Key("moved_places").Int(r.MovedPlaces).EndObject();
  return std::move(j).Take();
}

}  // namespace cubbyhold::dto
