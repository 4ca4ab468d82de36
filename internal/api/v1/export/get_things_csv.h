#pragma once

#include <chrono>

#include "internal/api/frame.h"
#include "internal/api/v1/export/interfaces.h"
#include "internal/base/text.h"
#include "internal/helpers/csv.h"
#include "internal/helpers/location.h"
#include "internal/helpers/time_text.h"

namespace cubbyhold::api::v1::exports {

// Every thing as one CSV row, times in the zone of the time-zone header.
template <ThingExportRepository R>
http::Handler GetThingsCsvHandler(R& things) {
  return [&things](http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    // The things with their place paths, tags, reminders and photographs.
    auto rows = co_await things.GetAll();
    if (!rows) co_return ServerError(rows.error());
    auto fields = co_await things.ThingFields();
    if (!fields) co_return ServerError(fields.error());
    // A header row, then one row per thing; the quantity and the fields come after the columns
    // that readers of older exports know.
    std::string out;
    std::vector<std::string> header{"id",         "title",         "description", "place",
                                    "tags",       "reminder",      "photographs", "created_at",
                                    "updated_at", "reminder_note", "quantity",    "minimum"};
    for (const auto& f : *fields) header.push_back(f.Name);
    helpers::AppendCsvRecord(out, header);
    auto count = [](const std::optional<int64_t>& n) { return n ? std::to_string(*n) : ""; };
    for (auto& t : *rows) {
      helpers::ApplyLocation(c, t);
      std::vector<std::string> record{
          std::to_string(t.ID),
          t.Title,
          t.Description,
          t.PlacePath,
          base::Join(t.Tags, ", "),
          t.Reminder ? helpers::FormatRFC3339(*t.Reminder) : std::string(),
          base::Join(t.Images, " "),
          helpers::FormatRFC3339(t.CreatedAt),
          helpers::FormatRFC3339(t.UpdatedAt),
          t.ReminderNote,
          count(t.Quantity),
          count(t.Minimum)};
      for (const auto& f : *fields) {
        auto value = t.FieldValues.find(f.ID);
        record.push_back(value == t.FieldValues.end() ? std::string() : value->second);
      }
      helpers::AppendCsvRecord(out, record);
    }
    c.status = 200;
    c.content_type = "text/csv; charset=utf-8";
    c.SetHeader("Content-Disposition", "attachment; filename=\"cubbyhold-things-" +
                                           helpers::UtcDate(std::chrono::system_clock::now()) +
                                           ".csv\"");
    c.body = std::move(out);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::exports
