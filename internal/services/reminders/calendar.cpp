/*
 * Turns a list of reminders into the text of one iCalendar object with libical. ComposeCalendar
 * builds the VCALENDAR, hangs one event on it for each reminder in the order given, and serialises
 * the whole tree at the end. Adding a property or an event to a component hands it over to that
 * component, so freeing the calendar frees the tree.
 */
#include "internal/services/reminders/calendar.h"

#include <libical/ical.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>

namespace cubbyhold::services::reminders {

namespace {

// Frees a component together with what was added to it, which is why the calendar root alone needs
// a smart pointer.
struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// Floors to whole seconds, so a fraction before 1970 goes to the earlier second. The 0 marks a
// date with a time, and the UTC zone makes libical write a trailing Z, as in 20270101T080000Z.
icaltimetype Utc(const models::Timestamp& t) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(t.instant);
  return icaltime_from_timet_with_zone(static_cast<time_t>(seconds.time_since_epoch().count()), 0,
                                       icaltimezone_get_utc_timezone());
}

const char* Frequency(models::RepeatUnit unit) {
  switch (unit) {
    case models::RepeatUnit::kDay:
      return "DAILY";
    case models::RepeatUnit::kWeek:
      return "WEEKLY";
    case models::RepeatUnit::kMonth:
      return "MONTHLY";
    case models::RepeatUnit::kYear:
      return "YEARLY";
  }
  // Reached only by a value outside the enumerators, which the switch lets through.
  return "DAILY";
}

// The returned event is a raw pointer the caller must add to a component or free. public_url must
// be empty or end in a slash, since the link is appended to it as it stands.
icalcomponent* Event(const models::UpcomingReminder& item, std::string_view public_url) {
  const auto& r = item.Due;
  icalcomponent* event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
  const std::string uid = "thing-" + std::to_string(r.ThingID) + "@cubbyhold";
  icalcomponent_add_property(event, icalproperty_new_uid(uid.c_str()));
  // The stamp is the reminder's last update, not the clock, so an unchanged reminder keeps its
  // stamp from one call to the next.
  icalcomponent_add_property(event, icalproperty_new_dtstamp(Utc(r.UpdatedAt)));
  icalcomponent_add_property(event, icalproperty_new_dtstart(Utc(r.Date)));
  icalcomponent_add_property(event, icalproperty_new_summary(item.ThingTitle.c_str()));
  std::string description = item.PlacePath;
  // The line break goes in only between a place and a note; a note without a place stands alone.
  if (!r.Note.empty()) description += (description.empty() ? "" : "\n") + r.Note;
  if (!description.empty()) {
    icalcomponent_add_property(event, icalproperty_new_description(description.c_str()));
  }
  if (!public_url.empty()) {
    const std::string url = std::string(public_url) + "#/things/" + std::to_string(r.ThingID);
    icalcomponent_add_property(event, icalproperty_new_url(url.c_str()));
  }
  if (r.Repeat) {
    // Every second week gives FREQ=WEEKLY;INTERVAL=2.
    const std::string rule = std::string("FREQ=") + Frequency(r.Repeat->unit) +
                             ";INTERVAL=" + std::to_string(r.Repeat->every);
    icalcomponent_add_property(
        event, icalproperty_new_rrule(icalrecurrencetype_from_string(rule.c_str())));
  }
  return event;
}

}  // namespace

std::string ComposeCalendar(const std::vector<models::UpcomingReminder>& reminders,
                            std::string_view public_url) {
  std::string base(public_url);
  // Event relies on this slash. An empty address stays empty, which Event takes to mean no URL.
  if (!base.empty() && !base.ends_with('/')) base += '/';
  Component calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  if (!calendar) throw std::bad_alloc();
  icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(calendar.get(),
                             icalproperty_new_prodid("-//Cubbyhold//Reminders//EN"));
  icalcomponent_add_property(calendar.get(), icalproperty_new_calscale("GREGORIAN"));
  // An X- property is created from its value alone, so its name has to be set in a second step.
  icalproperty* name = icalproperty_new_x("Cubbyhold reminders");
  icalproperty_set_x_name(name, "X-WR-CALNAME");
  icalcomponent_add_property(calendar.get(), name);
  for (const auto& item : reminders) icalcomponent_add_component(calendar.get(), Event(item, base));
  // libical folds long lines, escapes the texts and ends every line with CRLF.
  char* text = icalcomponent_as_ical_string_r(calendar.get());
  if (text == nullptr) throw std::bad_alloc();
  // The _r form hands over its buffer, so the text is copied out and the buffer released with
  // free.
  std::string out(text);
  std::free(text);
  return out;
}

}  // namespace cubbyhold::services::reminders
