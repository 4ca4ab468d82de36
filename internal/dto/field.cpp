/*
 * Decodes the request bodies for quantities, fields and field values, and serializes the matching
 * responses. The Decode overloads share Member, ReadInt and ReadText; the first member that fails
 * ends the decoding with an error that names its key, while members read before it stay in the
 * record. Responses are built as Boost.JSON values and turned into text in one last step by
 * SerializeJson. QuantityObject and FieldObject serve both the single and the list forms, which
 * keeps their keys alike.
 */
#include "internal/dto/field.h"

#include <boost/json.hpp>
#include <utility>

#include "internal/base/json_text.h"
#include "internal/dto/decode.h"

namespace cubbyhold::dto {

namespace json = boost::json;
using base::MakeError;
using base::Result;

namespace {

// The member under the key, or nullptr when it is absent or JSON null.
const json::value* Member(const json::object& object, std::string_view key) {
  const json::value* found = FindMember(object, key);
  // Folding null into nullptr lets the callers test once for "not given".
  return found != nullptr && found->is_null() ? nullptr : found;
}

// A whole number, also when written with a fraction of zero (3.0) or beyond int64.
Result<void> ReadInt(const json::object& object, std::string_view key,
                     std::optional<int64_t>& out) {
  const json::value* v = Member(object, key);
  if (v == nullptr) return {};
  if (v->is_int64()) {
    out = v->get_int64();
    return {};
  }
  // Boost.JSON's parser uses the uint64 kind only for integers above the int64 maximum, such as
  // 9223372036854775808, so this kind gets its own message.
  if (v->is_uint64()) return MakeError(std::string(key) + ": out of range");
  if (v->is_double()) {
    const double d = v->get_double();
    if (d == static_cast<double>(static_cast<int64_t>(d)) && d > -1e18 && d < 1e18) {
      out = static_cast<int64_t>(d);
      return {};
    }
  }
  // Texts, booleans and numbers with a real fraction end here: 2.5 truncates to 2, which no longer
  // equals it.
  return MakeError(std::string(key) + ": not an integer");
}

Result<void> ReadText(const json::object& object, std::string_view key,
                      std::optional<std::string>& out) {
  const json::value* v = Member(object, key);
  if (v == nullptr) return {};
  if (!v->is_string()) return MakeError(std::string(key) + ": not a text");
  if (v->get_string().find('\0') != json::string::npos) {
    return MakeError(std::string(key) + ": contains a NUL byte");
  }
  out = std::string(v->get_string());
  return {};
}

json::value Optional(const std::optional<int64_t>& v) {
  // Both branches are spelled as json::value because a number and nullptr have no common type. The
  // key using the result is thus present, with null for an empty optional.
  return v ? json::value(*v) : json::value(nullptr);
}

json::object QuantityObject(const QuantityResponse& r) {
  return {{"thing_id", r.ThingID},
          {"quantity", Optional(r.Quantity)},
          {"minimum", Optional(r.Minimum)}};
}

json::object FieldObject(const FieldResponse& r) {
  json::array options;
  for (const auto& o : r.Options) options.emplace_back(o);
  json::object out{{"id", r.ID},
                   {"name", r.Name},
                   {"type", r.Type},
                   {"options", std::move(options)},
                   {"applies_to", r.AppliesTo},
                   {"position", r.Position},
                   {"remind", r.Remind}};
  // Left out altogether when unset, unlike the empty optionals of QuantityObject, which are
  // written as null.
  if (r.Values) out["values"] = *r.Values;
  return out;
}

}  // namespace

Result<void> Decode(const json::object& object, PutQuantityRequest& out) {
  // Quantity is already stored if minimum then fails, so the record should be used only after
  // success.
  if (auto r = ReadInt(object, "quantity", out.Quantity); !r) return r;
  return ReadInt(object, "minimum", out.Minimum);
}

Result<void> Decode(const json::object& object, AdjustQuantityRequest& out) {
  return ReadInt(object, "by", out.By);
}

Result<void> Decode(const json::object& object, FieldRequest& out) {
  // Pairing each key with the address of its field gives the four texts one check; their order
  // decides which error is reported when several are wrong.
  for (auto [key, target] :
       {std::pair{"preset", &out.Preset}, std::pair{"name", &out.Name},
        std::pair{"type", &out.Type}, std::pair{"applies_to", &out.AppliesTo}}) {
    if (auto r = ReadText(object, key, *target); !r) return r;
  }
  if (auto r = ReadInt(object, "position", out.Position); !r) return r;
  if (const json::value* v = Member(object, "remind")) {
    if (!v->is_bool()) return MakeError("remind: not true or false");
    out.Remind = v->get_bool();
  }
  if (const json::value* v = Member(object, "options")) {
    if (!v->is_array()) return MakeError("options: not an array");
    // Collected in a local list and moved over only after every element has passed, so a bad
    // element leaves out.Options untouched. An empty array is still assigned, which differs from a
    // missing member.
    std::vector<std::string> options;
    for (const auto& o : v->get_array()) {
      if (!o.is_string()) return MakeError("options: not an array of texts");
      options.emplace_back(o.get_string());
    }
    out.Options = std::move(options);
  }
  return {};
}

Result<void> Decode(const json::object& object, PutFieldValuesRequest& out) {
  const json::value* v = Member(object, "values");
  // Unlike the members of the other requests, this one is mandatory, and null counts as missing
  // because Member returns nullptr for it.
  if (v == nullptr) return MakeError("values: required");
  if (!v->is_object()) return MakeError("values: not an object");
  for (const auto& kv : v->get_object()) {
    // The inner keys are copied as spelled, without the case-blind matching used for "values"
    // itself. Their values are passed on with no check of kind, null included.
    out.Values.emplace_back(std::string(kv.key()), kv.value());
  }
  return {};
}

std::string ToJsonText(const QuantityResponse& r) { return base::SerializeJson(QuantityObject(r)); }

std::string ToJsonText(const std::vector<QuantityResponse>& list) {
  json::array a;
  for (const auto& r : list) a.emplace_back(QuantityObject(r));
  return base::SerializeJson(json::object{{"quantities", std::move(a)}});
}

std::string ToJsonText(const std::vector<LowThingResponse>& list) {
  json::array a;
  for (const auto& r : list) {
    // The title, path and picture are added to the quantity's own object, so a client finds them
    // beside thing_id, not one level down.
    json::object o = QuantityObject(r.Left);
    o["title"] = r.Title;
    o["place_path"] = r.PlacePath;
    o["picture"] = r.Picture ? json::value(*r.Picture) : json::value(nullptr);
    a.emplace_back(std::move(o));
  }
  return base::SerializeJson(json::object{{"things", std::move(a)}});
}

std::string ToJsonText(const FieldResponse& r) { return base::SerializeJson(FieldObject(r)); }

std::string ToJsonText(const std::vector<FieldResponse>& list) {
  json::array a;
  for (const auto& r : list) a.emplace_back(FieldObject(r));
  return base::SerializeJson(json::object{{"fields", std::move(a)}});
}

std::string ToJsonText(const std::vector<FieldPresetResponse>& list) {
  json::array a;
  for (const auto& r : list) {
    a.emplace_back(json::object{{"key", r.Key},
                                {"name", r.Name},
                                {"type", r.Type},
                                {"applies_to", r.AppliesTo},
                                {"remind", r.Remind}});
  }
  return base::SerializeJson(json::object{{"presets", std::move(a)}});
}

std::string ToJsonText(const std::vector<FieldValueResponse>& list) {
  json::object values;
  for (const auto& r : list) {
    boost::system::error_code ec;
    // The overload with an error code reports malformed text through ec instead of throwing, so
    // one unreadable value becomes null and the rest of the list still goes out.
    json::value v = json::parse(r.Json, ec);
    // JSON keys are texts, so field 7 is stored under "7"; a second entry with the same FieldID
    // would replace the first.
    values[std::to_string(r.FieldID)] = ec ? json::value(nullptr) : std::move(v);
  }
  return base::SerializeJson(json::object{{"values", std::move(values)}});
}

std::string ToJsonText(const std::vector<FieldHitResponse>& list) {
  json::array a;
  for (const auto& r : list) {
    boost::system::error_code ec;
    json::value v = json::parse(r.Json, ec);
    // As in the list of values, text that does not parse yields null here, and the thing itself
    // stays in the result.
    a.emplace_back(json::object{{"thing_id", r.ThingID},
                                {"title", r.Title},
                                {"place_path", r.PlacePath},
                                {"picture", r.Picture ? json::value(*r.Picture) : json::value()},
                                {"value", ec ? json::value() : std::move(v)}});
  }
  return base::SerializeJson(json::object{{"things", std::move(a)}});
}

std::string RemovedJsonText(int64_t removed) {
  return base::SerializeJson(json::object{{"removed", removed}});
}

}  // namespace cubbyhold::dto
