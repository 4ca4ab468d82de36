/*
 * Checks the reminder settings a request sends and turns them into the model, turns the model back
 * into the same record shape, and renders delivery records with their times in the request's zone.
 * Checking stops at the first field that fails, in the order email, zone, digest hour, lead days,
 * webhooks, so an answer names one failure at a time.
 */
#include "internal/mappers/reminder_settings.h"

#include <algorithm>

#include "internal/base/text.h"
#include "internal/helpers/location.h"
#include "internal/helpers/time_text.h"

namespace cubbyhold::mappers {

using base::MakeError;

namespace {

// One address as a mail server takes it in RCPT TO: a local part and a domain around one "@",
// no white space, control characters or angle brackets, at most 254 bytes.
bool IsMailAddress(std::string_view a) {
  if (a.size() > 254) return false;
  const auto at = a.find('@');
  // The npos test must come before at + 1, which would wrap to 0. "a@" has at = 1 and size 2, so
  // its empty domain is refused, and a[at + 1] below stays in range.
  if (at == 0 || at == std::string_view::npos || at + 1 >= a.size()) return false;
  if (a.find('@', at + 1) != std::string_view::npos) return false;
  if (a.back() == '.' || a[at + 1] == '.') return false;
  // The cast keeps bytes from 0x80 up out of the <= 0x20 test where char is signed, so UTF-8
  // letters pass.
  return std::none_of(a.begin(), a.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f || c == '<' || c == '>' || c == '(' || c == ')' || c == ',' ||
           c == ';' || c == '"' || c == '\\';
  });
}

bool IsWebURL(std::string_view url) {
  const std::string lower = base::AsciiLower(url);
  const std::string_view rest = lower.starts_with("https://")  ? url.substr(8)
                                : lower.starts_with("http://") ? url.substr(7)
                                                               : std::string_view();
  if (rest.empty() || rest.front() == '/' || url.size() > 2000) return false;
  return std::none_of(url.begin(), url.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

std::string Format(const models::RequestLocals& c, models::Timestamp t) {
  if (c.timezone) {
    if (auto zone = helpers::FindZone(*c.timezone)) {
      t.zone = *zone;
      // A null zone stands for UTC, so the offset the record came with is cleared. With no header,
      // or a name FindZone does not know, the time keeps its own zone and offset.
      if (*zone == nullptr) t.offset = std::chrono::seconds{0};
    }
  }
  return helpers::FormatRFC3339(t);
}

}  // namespace

base::Result<models::ReminderSettings> ToReminderSettings(int64_t user_id,
                                                          const dto::ReminderSettingsRecord& r) {
  if (!r.Email.empty() && !IsMailAddress(r.Email)) return MakeError("email: not an e-mail address");
  // The database must know the zone as well as the process: both read the host's tzdata.
  if (r.Zone != "UTC" &&
      (r.Zone.empty() || r.Zone == "Local" || !helpers::FindZone(r.Zone).value_or(nullptr))) {
    return MakeError("zone: not an IANA time zone");
  }
  if (r.DigestHour && (*r.DigestHour < 0 || *r.DigestHour > 23)) {
    return MakeError("digest_hour: must be from 0 to 23, or null");
  }
  if (r.LeadDays < 0 || r.LeadDays > 60) return MakeError("lead_days: must be from 0 to 60");
  // The 5 in the message is written out, so it has to change together with kMostWebhooks.
  if (r.Webhooks.size() > kMostWebhooks) return MakeError("webhooks: at most 5");
  for (const auto& w : r.Webhooks) {
    if (!IsWebURL(w)) return MakeError("webhooks: not an http or https address: " + w);
  }
  return models::ReminderSettings{user_id, r.Email, r.Zone, r.DigestHour, r.LeadDays, r.Webhooks};
}

dto::ReminderSettingsRecord ToReminderSettingsRecord(const models::ReminderSettings& s) {
  return dto::ReminderSettingsRecord{s.Email, s.Zone, s.DigestHour, s.LeadDays, s.Webhooks};
}

std::vector<dto::DeliveryRecordResponse> ToDeliveryRecords(
    const models::RequestLocals& c, std::vector<models::DeliveryRecord> list) {
  std::vector<dto::DeliveryRecordResponse> out;
  for (auto& d : list) {
    out.push_back({d.ThingID, std::move(d.Title), Format(c, d.Occurrence), std::move(d.Channel),
                   std::move(d.State), d.Attempts, std::move(d.Outcome), Format(c, d.UpdatedAt)});
  }
  return out;
}

}  // namespace cubbyhold::mappers
