/*
 * Checks what clients send about quantities, custom fields and their values, and shapes the
 * answers. ToField lays a preset and then the request's own members over the current field, and
 * judges the combined result. ToFieldValues and the exact match of ToFieldFilter both pass through
 * CheckValue, so a stored value and a searched one are the same kind of JSON text. ToFieldReminder
 * parses that text back to turn a date into a reminder. Checks stop at the first failure and
 * return a message, which the public functions start with the request member at fault.
 */
#include "internal/mappers/field.h"

#include <date/tz.h>

#include <algorithm>
#include <boost/json.hpp>
#include <boost/url/parse.hpp>
#include <charconv>
#include <chrono>
#include <cmath>
#include <set>
#include <tuple>
#include <utility>

#include "internal/base/text.h"
#include "internal/helpers/location.h"
#include "internal/models/small_picture.h"

namespace cubbyhold::mappers {

namespace json = boost::json;
using base::MakeError;
using base::Result;

namespace {

// A ready-made field definition that a request can pick by its key.
struct Preset {
  std::string_view key;
  std::string_view name;
  models::FieldType type;
  bool remind;
};

// A row with remind set must be a date, or ToField refuses the preset unless the request turns the
// reminder off. A row has no options, so a choice listed here would need them from the request.
constexpr Preset kPresets[] = {
    {"purchase_date", "Purchase date", models::FieldType::kDate, false},
    {"price", "Price", models::FieldType::kNumber, false},
    {"warranty_until", "Warranty until", models::FieldType::kDate, true},
    {"serial_number", "Serial number", models::FieldType::kText, false},
    {"model", "Model", models::FieldType::kText, false},
    {"manual_link", "Manual link", models::FieldType::kLink, false},
};

// Counts the characters of UTF-8 text by skipping continuation bytes, which have the form
// 10xxxxxx. "é" is the bytes C3 A9: C3 counts, A9 masks to 80 and does not, which makes 1. The
// text is not checked for being valid UTF-8.
std::size_t CodePoints(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Blank text ends here: substr would throw on a start of npos.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// An absent number passes; both bounds are themselves allowed. The member's name leads the message
// so that the client sees which number was refused.
Result<void> InRange(std::string_view member, const std::optional<int64_t>& v) {
  if (v && (*v < 0 || *v > models::kMostQuantity)) {
    return MakeError(std::string(member) + ": must be between 0 and " +
                     std::to_string(models::kMostQuantity));
  }
  return {};
}

// A calendar date written YYYY-MM-DD.
std::optional<std::chrono::year_month_day> ParseDate(std::string_view text) {
  // The length is tested first, which makes the reads at 4 and 7 valid.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  auto digits = [](std::string_view part, auto& out) {
    // from_chars alone is too lenient: it takes a minus sign for the year and stops without an
    // error at the first non-digit, reading "1a" as 1.
    if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    return std::from_chars(part.data(), part.data() + part.size(), out).ec == std::errc{};
  };
  if (!digits(text.substr(0, 4), y) || !digits(text.substr(5, 2), m) ||
      !digits(text.substr(8, 2), d)) {
    return std::nullopt;
  }
  std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  // Refuses days the calendar lacks: 2023-02-29 fails, 2024-02-29 passes.
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

// An absolute http or https address with a host.
bool IsWebLink(std::string_view text) {
  auto url = boost::urls::parse_absolute_uri(text);
  if (!url) return false;
  const auto scheme = url->scheme_id();
  if (scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https) return false;
  return url->has_authority() && !url->encoded_host().empty();
}

// The value's JSON text when it is of the field's type; otherwise why not.
Result<std::string> CheckValue(const models::Field& f, const json::value& v) {
  // Each case either returns its reason or breaks to the shared serialization at the end. The
  // reasons name no member, since the callers put that in front.
  switch (f.Type) {
    case models::FieldType::kText:
      if (!v.is_string()) return MakeError("not a text");
      if (v.get_string().find('\0') != json::string::npos) return MakeError("contains a NUL byte");
      if (CodePoints(v.get_string()) > kMostFieldTextCodePoints) {
        return MakeError("at most " + std::to_string(kMostFieldTextCodePoints) + " characters");
      }
      break;
    case models::FieldType::kNumber:
      if (!v.is_number()) return MakeError("not a number");
      // Only a double can be infinite or NaN, for which JSON has no form; get_double may be called
      // only once is_double holds.
      if (v.is_double() && !std::isfinite(v.get_double())) return MakeError("not a finite number");
      break;
    case models::FieldType::kDate:
      if (!v.is_string() || !ParseDate(v.get_string())) return MakeError("not a date YYYY-MM-DD");
      break;
    case models::FieldType::kBool:
      if (!v.is_bool()) return MakeError("not true or false");
      break;
    case models::FieldType::kChoice:
      if (!v.is_string() || std::find(f.Options.begin(), f.Options.end(),
                                      std::string_view(v.get_string())) == f.Options.end()) {
        return MakeError("not one of the options");
      }
      break;
    case models::FieldType::kLink:
      if (!v.is_string() || !IsWebLink(v.get_string())) {
        return MakeError("not an http or https address");
      }
      break;
  }
  // Texts, dates, choices and links keep their JSON quotes here: the date 2024-05-01 becomes
  // "2024-05-01" with the quotes as part of the string. Readers of the result have to parse it.
  return json::serialize(v);
}

// A field for both kinds of owner fits at once; otherwise its target must match the owner's kind.
bool AppliesTo(const models::Field& f, models::FieldOwner owner) {
  if (f.AppliesTo == models::FieldTarget::kBoth) return true;
  return owner == models::FieldOwner::kThing ? f.AppliesTo == models::FieldTarget::kThings
                                             : f.AppliesTo == models::FieldTarget::kPlaces;
}

}  // namespace

// The thing's ID comes from the caller, not from the request's members. When both numbers are out
// of range, only the quantity is reported.
Result<models::Quantity> ToQuantity(int64_t thing_id, const dto::PutQuantityRequest& r) {
  if (auto ok = InRange("quantity", r.Quantity); !ok) return ok.error();
  if (auto ok = InRange("minimum", r.Minimum); !ok) return ok.error();
  return models::Quantity{thing_id, r.Quantity, r.Minimum};
}

dto::QuantityResponse ToQuantityResponse(const models::Quantity& q) {
  return {q.ThingID, q.Count, q.Minimum};
}

std::vector<dto::QuantityResponse> ToQuantityResponse(const std::vector<models::Quantity>& list) {
  std::vector<dto::QuantityResponse> out;
  out.reserve(list.size());
  for (const auto& q : list) out.push_back(ToQuantityResponse(q));
  return out;
}

// Takes the list by value so that titles and paths can be moved out; Picture stays absent for a
// thing without an image.
std::vector<dto::LowThingResponse> ToLowThingResponse(std::vector<models::LowThing> list) {
  std::vector<dto::LowThingResponse> out;
  out.reserve(list.size());
  for (auto& low : list) {
    dto::LowThingResponse r{ToQuantityResponse(low.Left), std::move(low.Title),
                            std::move(low.PlacePath), std::nullopt};
    if (low.Image) r.Picture = models::SmallPictureName(*low.Image);
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<dto::FieldPresetResponse> FieldPresets() {
  std::vector<dto::FieldPresetResponse> out;
  for (const auto& p : kPresets) {
    out.push_back({std::string(p.key), std::string(p.name),
                   std::string(models::FieldTypeName(p.type)), "things", p.remind});
  }
  return out;
}

// Without current this defines a new field; with it, members the request leaves out keep their
// current values. Nothing is changed in place: a refused request leaves current as it was.
Result<models::Field> ToField(const dto::FieldRequest& r,
                              const std::optional<models::Field>& current) {
  models::Field f;
  // Marks a new field whose request gave no position. Requests are held to 0 to 1000000, so -1
  // cannot be mistaken for a chosen one.
  f.Position = -1;
  if (current) f = *current;
  if (r.Preset) {
    const auto* preset = std::find_if(std::begin(kPresets), std::end(kPresets),
                                      [&](const Preset& p) { return p.key == *r.Preset; });
    if (preset == std::end(kPresets)) return MakeError("preset: no preset " + *r.Preset);
    // A preset must not get round the rule below that a field keeps its type.
    if (current && current->Type != preset->type) return MakeError("preset: of another type");
    f.Name = preset->name;
    f.Type = preset->type;
    f.Remind = preset->remind;
  }
  if (r.Name) f.Name = Trimmed(*r.Name);
  // Tested after both sources of a name, so it catches a new field with neither a preset nor a
  // name as well as a given name that is only blanks.
  if (f.Name.empty()) return MakeError("name: required");
  if (CodePoints(f.Name) > kMostFieldNameCodePoints) {
    return MakeError("name: at most " + std::to_string(kMostFieldNameCodePoints) + " characters");
  }
  if (r.Type) {
    auto type = models::ParseFieldType(*r.Type);
    if (!type) return MakeError("type: one of text, number, date, bool, choice, link");
    if (current && *type != current->Type) return MakeError("type: a field keeps its type");
    f.Type = *type;
  } else if (!current && !r.Preset) {
    return MakeError("type: required");
  }
  if (r.AppliesTo) {
    auto target = models::ParseFieldTarget(*r.AppliesTo);
    if (!target) return MakeError("applies_to: one of things, places, both");
    f.AppliesTo = *target;
  }
  if (r.Position) {
    if (*r.Position < 0 || *r.Position > 1'000'000) {
      return MakeError("position: between 0 and 1000000");
    }
    f.Position = *r.Position;
  }
  if (r.Remind) f.Remind = *r.Remind;
  // Judged on the merged field, once type and remind are both settled, since either may come from
  // the request, the preset or the current field.
  if (f.Remind && f.Type != models::FieldType::kDate) {
    return MakeError("remind: only a date field can remind");
  }
  // A given list replaces the old options as a whole; it is not merged with them.
  if (r.Options) {
    std::vector<std::string> options;
    std::set<std::string> seen;
    for (const auto& o : *r.Options) {
      // Trimming comes before the duplicate test, so "red" and " red " count as the same option.
      std::string option = Trimmed(o);
      if (option.empty()) return MakeError("options: an option is empty");
      if (option.find('\0') != std::string::npos) return MakeError("options: a NUL byte");
      if (!seen.insert(option).second) return MakeError("options: \"" + option + "\" twice");
      options.push_back(std::move(option));
    }
    if (options.size() > kMostFieldOptions) {
      return MakeError("options: at most " + std::to_string(kMostFieldOptions));
    }
    f.Options = std::move(options);
  }
  // This too looks at the merged field: a choice being changed may leave its options out and keep
  // the old ones, but sending an empty list is refused.
  if (f.Type == models::FieldType::kChoice && f.Options.empty()) {
    return MakeError("options: a choice needs options");
  }
  if (f.Type != models::FieldType::kChoice && !f.Options.empty()) {
    return MakeError("options: only a choice has options");
  }
  return f;
}

dto::FieldResponse ToFieldResponse(const models::Field& f, std::optional<int64_t> values) {
  return {f.ID,
          f.Name,
          std::string(models::FieldTypeName(f.Type)),
          f.Options,
          std::string(models::FieldTargetName(f.AppliesTo)),
          f.Position,
          f.Remind,
          values};
}

std::vector<dto::FieldResponse> ToFieldResponse(const std::vector<models::Field>& list) {
  std::vector<dto::FieldResponse> out;
  out.reserve(list.size());
  for (const auto& f : list) out.push_back(ToFieldResponse(f));
  return out;
}

// All or nothing: one bad entry refuses the whole request. A message names the entry by its key
// and, once the field is found, by the field's name too.
Result<std::vector<models::FieldValue>> ToFieldValues(models::FieldOwner owner,
                                                      const dto::PutFieldValuesRequest& r,
                                                      const std::vector<models::Field>& fields) {
  std::vector<models::FieldValue> out;
  std::set<int64_t> seen;
  for (const auto& [key, value] : r.Values) {
    const std::string member = "values." + key;
    int64_t id = 0;
    const auto parsed = std::from_chars(key.data(), key.data() + key.size(), id);
    // The whole key must be used up: "12a" parses as 12 but stops at the "a", and is refused.
    if (key.empty() || parsed.ec != std::errc{} || parsed.ptr != key.data() + key.size()) {
      return MakeError(member + ": not a field id");
    }
    const auto field = std::find_if(fields.begin(), fields.end(),
                                    [id](const models::Field& f) { return f.ID == id; });
    if (field == fields.end()) return MakeError(member + ": no such field");
    const std::string named = member + " (" + field->Name + ")";
    // Different keys can give the same ID, such as "7" and "07", so the parsed number is what is
    // compared.
    if (!seen.insert(id).second) return MakeError(named + ": given twice");
    if (!AppliesTo(*field, owner)) {
      return MakeError(named + ": the field applies to " +
                       std::string(models::FieldTargetName(field->AppliesTo)) + " only");
    }
    // Null is accepted for a field of any type and skips the type check; it becomes an entry
    // without Json, which ToFieldValueResponse writes as null again.
    if (value.is_null()) {
      out.push_back({id, std::nullopt});
      continue;
    }
    auto checked = CheckValue(*field, value);
    if (!checked) return MakeError(named + ": " + checked.error().message);
    out.push_back({id, std::move(*checked)});
  }
  return out;
}

std::vector<dto::FieldValueResponse> ToFieldValueResponse(std::vector<models::FieldValue> list) {
  std::vector<dto::FieldValueResponse> out;
  out.reserve(list.size());
  for (auto& v : list) out.push_back({v.FieldID, v.Json.value_or("null")});
  return out;
}

// Takes a range, a single value or neither; with neither, the filter carries just the field's ID.
// A range may have one end only.
Result<models::FieldFilter> ToFieldFilter(const models::Field& field,
                                          const std::optional<std::string>& from,
                                          const std::optional<std::string>& to,
                                          const std::optional<std::string>& value) {
  if (field.AppliesTo == models::FieldTarget::kPlaces) {
    return MakeError("field: " + field.Name + " is a field of places");
  }
  models::FieldFilter out;
  out.FieldID = field.ID;
  const bool ranged =
      field.Type == models::FieldType::kNumber || field.Type == models::FieldType::kDate;
  if ((from || to) && !ranged) return MakeError("from, to: only numbers and dates have a range");
  if ((from || to) && value) return MakeError("value: either a range or a value");
  // Runs the same checks for both ends; each tuple ties a member's name to its input and to the
  // place in out that receives it.
  for (auto [key, text, target] : {std::tuple{"from", &from, &out.From}, {"to", &to, &out.To}}) {
    if (!*text) continue;
    const std::string end = Trimmed(**text);
    if (field.Type == models::FieldType::kDate && !ParseDate(end)) {
      return MakeError(std::string(key) + ": not a date YYYY-MM-DD");
    }
    if (field.Type == models::FieldType::kNumber) {
      boost::system::error_code ec;
      // The parse only tests the end: what the filter receives is the trimmed text, without JSON
      // quotes, unlike Equals below.
      const json::value n = json::parse(end, ec);
      if (ec || !n.is_number()) return MakeError(std::string(key) + ": not a number");
    }
    *target = end;
  }
  if (value) {
    // The value arrives as plain text and has to become JSON of the field's type before CheckValue
    // can judge it. For a choice, red turns into the JSON string "red", the form ToFieldValues
    // produces.
    json::value wanted = json::string(*value);
    if (field.Type == models::FieldType::kNumber) {
      boost::system::error_code ec;
      wanted = json::parse(Trimmed(*value), ec);
      // Catches only text that is not JSON at all; for a number field, "true" parses and is then
      // refused by CheckValue.
      if (ec) return MakeError("value: not a number");
    } else if (field.Type == models::FieldType::kBool) {
      if (*value != "true" && *value != "false") return MakeError("value: true or false");
      wanted = *value == "true";
    }
    auto checked = CheckValue(field, wanted);
    if (!checked) return MakeError("value: " + checked.error().message);
    out.Equals = std::move(*checked);
  }
  return out;
}

std::vector<dto::FieldHitResponse> ToFieldHitResponse(std::vector<models::FieldHit> list) {
  std::vector<dto::FieldHitResponse> out;
  out.reserve(list.size());
  for (auto& hit : list) {
    dto::FieldHitResponse r{hit.ThingID, std::move(hit.Title), std::move(hit.PlacePath),
                            std::nullopt, std::move(hit.Json)};
    if (hit.Image) r.Picture = models::SmallPictureName(*hit.Image);
    out.push_back(std::move(r));
  }
  return out;
}

// Looks for reminding fields that have a readable date and skips the rest without an error; the
// result is empty when none qualifies. Each match replaces the one before, so the last in the
// order of fields is returned.
std::optional<models::Reminder> ToFieldReminder(int64_t thing_id,
                                                const std::vector<models::FieldValue>& values,
                                                const std::vector<models::Field>& fields,
                                                const std::string& zone) {
  std::optional<models::Reminder> out;
  for (const auto& f : fields) {
    if (!f.Remind) continue;
    const auto v = std::find_if(values.begin(), values.end(),
                                [&](const models::FieldValue& x) { return x.FieldID == f.ID; });
    if (v == values.end() || !v->Json) continue;
    boost::system::error_code ec;
    // Json holds the date with its quotes, so it is parsed to get the bare text ParseDate expects.
    const json::value parsed = json::parse(*v->Json, ec);
    if (ec || !parsed.is_string()) continue;
    const auto day = ParseDate(parsed.get_string());
    if (!day) continue;
    auto found = helpers::FindZone(zone);
    // An unknown zone and a null zone pointer both fall back to UTC.
    const date::time_zone* tz = found && *found != nullptr ? *found : date::locate_zone("UTC");
    // Rebuilt from plain numbers because the time zone functions used here belong to the date
    // library and take its own types.
    const date::local_days local{date::year{static_cast<int>(day->year())} /
                                 static_cast<unsigned>(day->month()) /
                                 static_cast<unsigned>(day->day())};
    // The reminder falls at 09:00 local time: 2024-07-01 in Europe/Berlin, two hours ahead of UTC,
    // gives 07:00 UTC. With choose::earliest, a local time that a clock change repeats or skips is
    // resolved; without it make_zoned would throw.
    const auto instant =
        date::make_zoned(tz, local + std::chrono::hours(9), date::choose::earliest).get_sys_time();
    models::Reminder reminder;
    reminder.ThingID = thing_id;
    reminder.Date.instant =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::sys_seconds(
            std::chrono::duration_cast<std::chrono::seconds>(instant.time_since_epoch())));
    reminder.Note = f.Name;
    // Has to name the zone the instant was computed in, so it repeats the fallback test above.
    reminder.Zone = found && *found != nullptr ? zone : "UTC";
    out = std::move(reminder);
  }
  return out;
}

}  // namespace cubbyhold::mappers
