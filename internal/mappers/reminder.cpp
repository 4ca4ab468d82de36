/*
 * Checks a reminder request and turns it into a model, and turns stored reminders into responses.
 * On the way in, ToReminder stops at the first failing member and names it in the error. On the
 * way out, Shown picks the request's zone once and Format applies it to each time, while the
 * reminder's own zone name is passed on as it is.
 */
#include "internal/mappers/reminder.h"

#include <utility>

#include "internal/helpers/location.h"
#include "internal/helpers/time_text.h"
#include "internal/models/small_picture.h"

namespace cubbyhold::mappers {

using base::MakeError;

namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter such as
// C3 A9 counts once.
std::size_t CodePoints(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The result has three states: no value leaves times in the zone they carry, a null pointer means
// UTC, and a zone is applied as it is.
std::optional<const date::time_zone*> Shown(const models::RequestLocals& c) {
  if (!c.timezone) return std::nullopt;
  return helpers::FindZone(*c.timezone);
}

std::string Format(models::Timestamp t, std::optional<const date::time_zone*> zone) {
  if (zone) {
    t.zone = *zone;
    // With a null zone the time is written from its offset, so the one it arrived with must be
    // cleared.
    if (*zone == nullptr) t.offset = std::chrono::seconds{0};
  }
  return helpers::FormatRFC3339(t);
}

std::optional<dto::RepeatRecord> ToRecord(const std::optional<models::RepeatRule>& repeat) {
  if (!repeat) return std::nullopt;
  // The unit's number is the index here, so the names must keep the order of the enumerators, and
  // a new unit needs its name added.
  static constexpr const char* kUnits[] = {"day", "week", "month", "year"};
  return dto::RepeatRecord{repeat->every, kUnits[static_cast<int>(repeat->unit)],
                           repeat->from == models::RepeatFrom::kDone ? "done" : "date"};
}

}  // namespace

// Keeps the requested name only when it resolves to a real zone; an absent, unknown or null one
// becomes UTC.
std::string RequestZoneName(const models::RequestLocals& c) {
  if (!c.timezone) return "UTC";
  auto zone = helpers::FindZone(*c.timezone);
  if (!zone || *zone == nullptr) return "UTC";
  return *c.timezone;
}

base::Result<models::Reminder> ToReminder(int64_t thing_id, const dto::PutReminderRequest& request,
                                          std::string zone) {
  // Tested before parsing so that a missing date is reported as required and not as malformed.
  if (request.Date.empty()) return MakeError("date: required");
  auto date = helpers::ParseRFC3339(request.Date);
  if (!date) return MakeError("date: " + date.error().message);
  if (CodePoints(request.Note) > kMostNoteCodePoints) {
    return MakeError("note: at most 500 characters");
  }
  models::Reminder out;
  out.ThingID = thing_id;
  out.Date = *date;
  out.Note = request.Note;
  out.Zone = std::move(zone);
  if (request.Repeat) {
    const auto& r = *request.Repeat;
    // Both ends are allowed: 1 and 1000 pass, 0 and 1001 fail. The message spells out the limit,
    // so it must change together with the constant.
    if (r.Every < 1 || r.Every > kMostRepeatEvery) {
      return MakeError("repeat.every: must be from 1 to 1000");
    }
    models::RepeatRule repeat;
    repeat.every = r.Every;
    if (r.Unit == "day") {
      repeat.unit = models::RepeatUnit::kDay;
    } else if (r.Unit == "week") {
      repeat.unit = models::RepeatUnit::kWeek;
    } else if (r.Unit == "month") {
      repeat.unit = models::RepeatUnit::kMonth;
    } else if (r.Unit == "year") {
      repeat.unit = models::RepeatUnit::kYear;
    } else {
      return MakeError("repeat.unit: must be day, week, month or year");
    }
    if (r.From == "date") {
      repeat.from = models::RepeatFrom::kDate;
    } else if (r.From == "done") {
      repeat.from = models::RepeatFrom::kDone;
    } else {
      return MakeError("repeat.from: must be date or done");
    }
    // A new or replaced reminder starts its series on its own date.
    repeat.series_start = *date;
    out.Repeat = repeat;
  }
  return out;
}

dto::ReminderResponse ToReminderResponse(const models::RequestLocals& c, models::Reminder r) {
  const auto zone = Shown(c);
  return dto::ReminderResponse{r.ThingID,          Format(r.Date, zone), std::move(r.Note),
                               ToRecord(r.Repeat), std::move(r.Zone),    Format(r.UpdatedAt, zone)};
}

std::vector<dto::UpcomingReminderResponse> ToUpcomingResponse(
    const models::RequestLocals& c, std::vector<models::UpcomingReminder> list) {
  // The zone depends only on the request, so one lookup serves the whole list.
  const auto zone = Shown(c);
  std::vector<dto::UpcomingReminderResponse> out;
  out.reserve(list.size());
  for (auto& item : list) {
    dto::UpcomingReminderResponse r;
    r.ThingID = item.Due.ThingID;
    r.ThingTitle = std::move(item.ThingTitle);
    r.PlacePath = std::move(item.PlacePath);
    r.Date = Format(item.Due.Date, zone);
    r.Note = std::move(item.Due.Note);
    r.Repeat = ToRecord(item.Due.Repeat);
    if (item.Image) r.Picture = models::SmallPictureName(*item.Image);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace cubbyhold::mappers
