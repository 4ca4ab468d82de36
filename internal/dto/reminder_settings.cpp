/*
 * Reads the reminder settings from a JSON body and writes them, and the list of deliveries, as
 * JSON text. Decode goes member by member and returns at the first wrong type; members read before
 * it stay written in out. It checks types only, not ranges, zone names or addresses.
 */
#include "internal/dto/reminder_settings.h"

#include <boost/json.hpp>

#include "internal/base/json_text.h"
#include "internal/dto/decode.h"

namespace cubbyhold::dto {

namespace json = boost::json;
using base::MakeError;
using base::Result;

Result<void> Decode(const json::object& object, ReminderSettingsRecord& out) {
  // Absent and null both skip the assignment, so out keeps its value; in a fresh record zone stays
  // UTC and lead_days 0.
  if (const auto* v = FindMember(object, "email"); v != nullptr && !v->is_null()) {
    if (!v->is_string()) return MakeError("email: not a text");
    out.Email = std::string(v->get_string());
  }
  if (const auto* v = FindMember(object, "zone"); v != nullptr && !v->is_null()) {
    if (!v->is_string()) return MakeError("zone: not a text");
    out.Zone = std::string(v->get_string());
  }
  if (const auto* v = FindMember(object, "digest_hour"); v != nullptr && !v->is_null()) {
    if (!v->is_int64()) return MakeError("digest_hour: not an integer");
    out.DigestHour = v->get_int64();
  }
  if (const auto* v = FindMember(object, "lead_days"); v != nullptr && !v->is_null()) {
    if (!v->is_int64()) return MakeError("lead_days: not an integer");
    out.LeadDays = v->get_int64();
  }
  if (const auto* v = FindMember(object, "webhooks"); v != nullptr && !v->is_null()) {
    if (!v->is_array()) return MakeError("webhooks: not a list of texts");
    // Items are appended to what out.Webhooks already holds, so a fresh record ends up with just
    // the body's list, in order and with duplicates kept.
    for (const auto& item : v->get_array()) {
      if (!item.is_string()) return MakeError("webhooks: not a list of texts");
      out.Webhooks.emplace_back(item.get_string());
    }
  }
  return {};
}

std::string ToJsonText(const ReminderSettingsRecord& r) {
  base::JsonText j;
  j.BeginObject().Key("email").String(r.Email).Key("zone").String(r.Zone);
  // The hour stays optional, so an unset one is told apart from hour 0; lead_days always has a
  // number.
  j.Key("digest_hour").OptionalInt(r.DigestHour).Key("lead_days").Int(r.LeadDays);
  j.Key("webhooks").BeginArray();
  for (const auto& w : r.Webhooks) j.String(w);
  j.EndArray().EndObject();
  return std::move(j).Take();
}

std::string ToJsonText(const std::vector<DeliveryRecordResponse>& list) {
  base::JsonText j;
  j.BeginObject().Key("deliveries").BeginArray();
  for (const auto& d : list) {
    j.BeginObject().Key("thing_id").Int(d.ThingID).Key("thing_title").String(d.ThingTitle);
    j.Key("occurrence").String(d.Occurrence).Key("channel").String(d.Channel);
    j.Key("state").String(d.State).Key("attempts").Int(d.Attempts);
    j.Key("outcome").String(d.Outcome).Key("updated_at").String(d.UpdatedAt).EndObject();
  }
  j.EndArray().EndObject();
  return std::move(j).Take();
}

}  // namespace cubbyhold::dto
