/*
 * Builds the subject, plain text and HTML of one user's reminder mail. ComposeDigest walks the due
 * lines once and appends each to both bodies in step, so that the two say the same, and asks the
 * link callback for the action addresses. Line and LowLine compose plain text, which is escaped
 * only as it enters the HTML; escaping earlier would put entities into the text body.
 */
#include "internal/services/reminders/digest.h"

#include <date/tz.h>

#include "internal/base/text.h"
#include "internal/helpers/location.h"

namespace cubbyhold::services::reminders {

namespace {

constexpr const char* kNoLinks =
    "This mail has no Done or Snooze links: the service's public address (PUBLIC_URL) is not "
    "set.";

// "Title (Place / Shelf), 2027-01-01 09:00 CET: note"
std::string Line(const models::ReminderSettings& settings, const models::DigestLine& line) {
  std::string text = line.Title;
  if (!line.PlacePath.empty()) text += " (" + line.PlacePath + ")";
  text += ", " + LocalDate(settings.Zone, line.Occurrence);
  if (!line.Note.empty()) text += ": " + line.Note;
  return text;
}

// "Batteries (House / Drawer): 1 left, minimum 4"
std::string LowLine(const models::LowThing& low) {
  std::string text = low.Title;
  if (!low.PlacePath.empty()) text += " (" + low.PlacePath + ")";
  // A missing count or minimum is printed as 0.
  text += ": " + std::to_string(low.Left.Count.value_or(0)) + " left, minimum " +
          std::to_string(low.Left.Minimum.value_or(0));
  return text;
}

}  // namespace

std::string LocalDate(const std::string& zone_name, models::Timestamp t) {
  const auto when = std::chrono::floor<std::chrono::minutes>(t.instant);
  // A zone name that cannot be found becomes null here, and the date is then shown in UTC and
  // labelled so instead of failing the whole digest.
  const auto zone = helpers::FindZone(zone_name).value_or(nullptr);
  if (zone == nullptr) return date::format("%Y-%m-%d %H:%M UTC", when);
  // The zone shifts the clock and supplies the abbreviation: 08:00 UTC on 2027-01-01 in
  // Europe/Paris gives "2027-01-01 09:00 CET".
  return date::format("%Y-%m-%d %H:%M %Z", date::make_zoned(zone, when));
}

Digest ComposeDigest(const models::ReminderSettings& settings,
                     const std::vector<models::DigestLine>& lines, const LinkFor& link,
                     const std::vector<models::LowThing>& low) {
  Digest d;
  const std::size_t n = lines.size();
  // One line gives "Cubbyhold: 1 thing is due"; any other number, 0 included, takes the plural.
  d.subject = "Cubbyhold: " + std::to_string(n) + (n == 1 ? " thing is due" : " things are due");
  const std::string lead = n == 1 ? "This reminder is due:" : "These reminders are due:";
  d.text = lead + "\n\n";
  d.html = "<!DOCTYPE html>\n<html><body>\n<p>" + base::HtmlEscape(lead) + "</p>\n<ul>\n";
  bool linked = false;
  for (const auto& line : lines) {
    const std::string text = Line(settings, line);
    d.text += "- " + text + "\n";
    d.html += "<li>" + base::HtmlEscape(text);
    // An empty LinkFor is allowed and counts as having no links; calling it would throw
    // std::bad_function_call.
    const std::string done = link ? link(line, LinkAction::kDone) : "";
    const std::string snooze = link ? link(line, LinkAction::kSnoozeWeek) : "";
    // The Done address decides for both links, so the callback has to give both or neither for a
    // line.
    if (!done.empty()) {
      linked = true;
      d.text += "  Done: " + done + "\n  Snooze a week: " + snooze + "\n";
      // The addresses are escaped as well, because an ampersand or a quote in one would otherwise
      // be read as markup inside the attribute.
      d.html += " &mdash; <a href=\"" + base::HtmlEscape(done) + "\">Done</a> &middot; <a href=\"" +
                base::HtmlEscape(snooze) + "\">Snooze a week</a>";
    }
    d.html += "</li>\n";
  }
  d.html += "</ul>\n";
  // A single linked line is enough to leave this sentence out.
  if (!linked) {
    d.text += std::string("\n") + kNoLinks + "\n";
    d.html += std::string("<p>") + base::HtmlEscape(kNoLinks) + "</p>\n";
  }
  if (!low.empty()) {
    constexpr const char* kLowLead = "Running low:";
    d.text += std::string("\n") + kLowLead + "\n\n";
    d.html += std::string("<p>") + kLowLead + "</p>\n<ul>\n";
    for (const auto& thing : low) {
      d.text += "- " + LowLine(thing) + "\n";
      d.html += "<li>" + base::HtmlEscape(LowLine(thing)) + "</li>\n";
    }
    d.html += "</ul>\n";
  }
  d.html += "</body></html>\n";
  return d;
}

}  // namespace cubbyhold::services::reminders
