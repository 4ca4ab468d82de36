/*
 * Builds the webhook's JSON from two sources: subject and text come from ComposeDigest, given an
 * empty low list, and the records come straight from the lines, in their order.
 */
#include "internal/services/reminders/webhook_body.h"

#include <boost/json.hpp>

#include "internal/helpers/location.h"
#include "internal/helpers/time_text.h"

namespace cubbyhold::services::reminders {

namespace json = boost::json;

std::string ComposeWebhookBody(const models::ReminderSettings& settings,
                               const std::vector<models::DigestLine>& lines, const LinkFor& link) {
  const auto digest = ComposeDigest(settings, lines, link, std::vector<models::LowThing>());
  // A zone that is not found becomes a null pointer here rather than an error.
  const auto zone = helpers::FindZone(settings.Zone).value_or(nullptr);
  json::array reminders;
  for (const auto& line : lines) {
    // Only the copy's zone and offset change: the instant stays the same, and link below still
    // receives the untouched line.
    models::Timestamp date = line.Occurrence;
    date.zone = zone;
    date.offset = std::chrono::seconds{0};
    reminders.push_back(json::object{
        {"thing_id", line.ThingID},
        {"title", line.Title},
        {"place_path", line.PlacePath},
        {"date", helpers::FormatRFC3339(date)},
        {"note", line.Note},
        {"done_url", link ? link(line, LinkAction::kDone) : ""},
        {"snooze_url", link ? link(line, LinkAction::kSnoozeWeek) : ""},
    });
  }
  return json::serialize(json::object{
      {"subject", digest.subject}, {"text", digest.text}, {"reminders", std::move(reminders)}});
}

}  // namespace cubbyhold::services::reminders
