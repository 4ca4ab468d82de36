/*
 * Reads the bodies for setting and snoozing a reminder, and writes reminders back as JSON text.
 * Decoding stops at the first member of the wrong type and returns its error, while an absent or
 * null member keeps what the target already held. Ranges, units and date formats are not checked
 * here. Writing goes through Write overloads that append one object to a text being built, with
 * WriteRepeat giving both kinds of reminder the same repeat form.
 */
#include "internal/dto/reminder.h"

#include <boost/json.hpp>
#include <utility>

#include "internal/dto/decode.h"

namespace cubbyhold::dto {

namespace json = boost::json;
using base::MakeError;
using base::Result;

namespace {

// The member under the key, or nullptr when it is absent or JSON null.
const json::value* Member(const json::object& object, std::string_view key) {
  // Folding null into absent here lets the callers test one pointer for both.
  const json::value* found = FindMember(object, key);
  return found != nullptr && found->is_null() ? nullptr : found;
}

// The key is looked up in the object given, while field is the name put in the error, so a nested
// member can report its full path, such as repeat.unit.
Result<void> ReadText(const json::object& object, std::string_view key, std::string_view field,
                      std::string& out) {
  const json::value* v = Member(object, key);
  if (v == nullptr) return {};
  if (!v->is_string()) return MakeError(std::string(field) + ": not a text");
  out = std::string(v->get_string());
  return {};
}

Result<void> ReadInt(const json::object& object, std::string_view key, std::string_view field,
                     int64_t& out) {
  const json::value* v = Member(object, key);
  if (v == nullptr) return {};
  // Nothing is converted: a value held as a double, such as 3.0, or as an unsigned integer is
  // refused.
  if (v->is_int64()) {
    out = v->get_int64();
    return {};
  }
  return MakeError(std::string(field) + ": not an integer");
}

void WriteRepeat(base::JsonText& j, const std::optional<RepeatRecord>& repeat) {
  if (!repeat) {
    j.Null();
    return;
  }
  j.BeginObject()
      .Key("every")
      .Int(repeat->Every)
      .Key("unit")
      .String(repeat->Unit)
      .Key("from")
      .String(repeat->From)
      .EndObject();
}

}  // namespace

Result<void> Decode(const json::object& object, PutReminderRequest& out) {
  if (auto r = ReadText(object, "date", "date", out.Date); !r) return r;
  if (auto r = ReadText(object, "note", "note", out.Note); !r) return r;
  const json::value* repeat = Member(object, "repeat");
  if (repeat == nullptr) return {};
  if (!repeat->is_object()) return MakeError("repeat: not an object");
  // Filled aside and moved into out only after all three reads succeed, so a bad repeat leaves
  // out.Repeat untouched, though date and note may already be set. A repeat of
  // {"every":2,"unit":"week"} gives Every 2, Unit week and From date.
  RepeatRecord record;
  record.From = "date";
  const json::object& r = repeat->get_object();
  if (auto read = ReadInt(r, "every", "repeat.every", record.Every); !read) return read;
  if (auto read = ReadText(r, "unit", "repeat.unit", record.Unit); !read) return read;
  if (auto read = ReadText(r, "from", "repeat.from", record.From); !read) return read;
  out.Repeat = std::move(record);
  return {};
}

Result<void> Decode(const json::object& object, SnoozeReminderRequest& out) {
  return ReadInt(object, "days", "days", out.Days);
}

void Write(base::JsonText& j, const ReminderResponse& r) {
  j.BeginObject().Key("thing_id").Int(r.ThingID).Key("date").String(r.Date);
  j.Key("note").String(r.Note).Key("repeat");
  // The key is already written, so exactly one value must follow, null included.
  WriteRepeat(j, r.Repeat);
  j.Key("zone").String(r.Zone).Key("updated_at").String(r.UpdatedAt).EndObject();
}

void Write(base::JsonText& j, const UpcomingReminderResponse& r) {
  j.BeginObject().Key("thing_id").Int(r.ThingID).Key("thing_title").String(r.ThingTitle);
  j.Key("place_path").String(r.PlacePath).Key("date").String(r.Date);
  j.Key("note").String(r.Note).Key("repeat");
  WriteRepeat(j, r.Repeat);
  j.Key("picture").OptionalString(r.Picture).EndObject();
}

std::string ToJsonText(const ReminderResponse& r) {
  base::JsonText j;
  Write(j, r);
  return std::move(j).Take();
}

std::string ToJsonText(const std::vector<UpcomingReminderResponse>& list) {
  base::JsonText j;
  j.BeginObject().Key("reminders").BeginArray();
  for (const auto& item : list) Write(j, item);
  j.EndArray().EndObject();
  return std::move(j).Take();
}

}  // namespace cubbyhold::dto
