/*
 * Builds complete export records from one wide query and lists the fields whose values those
 * records may hold. Tags, images and field values are folded into JSON text columns by subqueries,
 * so a thing with several of them does not multiply into several rows; the helpers here unpack
 * that text again. Columns are read by number, which ties the reading loop to the order of the
 * select list. Unlike the reads of ThingRepository, the query keeps things without a place link
 * and gives them an empty path. The two methods run separate statements, so a field changed
 * between the calls can appear in one result and not in the other.
 */
#include "internal/repositories/thing_export.h"

#include <boost/json.hpp>

#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace {

namespace db = services::db;
using base::Result;

// A place walked down from the top of the tree; a place on a cycle is reached from no top and
// so has no path.
constexpr std::string_view kGetAll =
    "WITH RECURSIVE path (id, path) AS ("
    "SELECT id, title FROM place WHERE parent_id IS NULL "
    "UNION ALL "
    "SELECT p.id, path.path || ' / ' || p.title FROM place p JOIN path ON p.parent_id = path.id) "
    "SELECT t.id, t.title, t.description, coalesce(path.path, ''), "
    "(SELECT coalesce(json_agg(g.title ORDER BY g.title COLLATE \"C\"), '[]') "
    "FROM thing_tag tt JOIN tag g ON g.id = tt.tag_id WHERE tt.thing_id = t.id)::text, "
    "n.notification_date, "
    "(SELECT coalesce(json_agg(i.image ORDER BY i.id), '[]') "
    "FROM thing_image i WHERE i.thing_id = t.id)::text, "
    "t.created_at, t.updated_at, coalesce(d.note, ''), q.quantity, q.minimum, "
    "(SELECT coalesce(json_object_agg(v.field_id, v.value #>> '{}'), '{}') "
    "FROM thing_field_value v WHERE v.thing_id = t.id)::text "
    "FROM thing t "
    "LEFT JOIN place_thing pt ON pt.thing_id = t.id "
    "LEFT JOIN path ON path.id = pt.place_id "
    "LEFT JOIN thing_notification n ON n.thing_id = t.id "
    "LEFT JOIN reminder_detail d ON d.thing_id = t.id "
    "LEFT JOIN thing_quantity q ON q.thing_id = t.id "
    "ORDER BY t.id";

// The id settles the order of fields that share a position, so that it stays the same from one
// export to the next.
constexpr std::string_view kThingFields =
    "SELECT id, name FROM field WHERE applies_to <> 'places' ORDER BY position, id";

// Unpacks a JSON array of strings in its own order: ["attic","red"] gives two entries, and the
// query's fallback [] gives none. Items that are not strings, such as null, are skipped.
Result<std::vector<std::string>> Texts(std::string_view json_array) {
  // With an error code the parser reports malformed text through it instead of throwing, and the
  // failure can travel as a Result.
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(json_array, ec);
  if (ec || !v.is_array()) return base::MakeError("reading a list column: " + ec.message());
  std::vector<std::string> out;
  for (const auto& item : v.get_array()) {
    if (item.is_string()) out.emplace_back(item.get_string());
  }
  return out;
}

// Unpacks the object of field values, keyed by field id. The query extracts each value as text, so
// a stored number 5 arrives as "5"; a stored JSON null arrives as null and gets no entry.
Result<std::map<int64_t, std::string>> FieldTexts(std::string_view json_object) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(json_object, ec);
  if (ec || !v.is_object()) return base::MakeError("reading the field values: " + ec.message());
  std::map<int64_t, std::string> out;
  for (const auto& kv : v.get_object()) {
    if (kv.value().is_string()) {
      // JSON keys are strings, so the id is turned back into a number: {"12":"oak"} becomes entry
      // 12 with "oak". Numeric keys also sort 2 before 10.
      out[std::stoll(std::string(kv.key()))] = std::string(kv.value().get_string());
    }
  }
  return out;
}

}  // namespace

// Any column that cannot be read abandons the whole export, so a result is never silently missing
// a thing.
boost::asio::awaitable<Result<std::vector<models::ThingExport>>> ThingExportRepository::GetAll() {
  auto rows = co_await db_->Query(kGetAll);
  if (!rows) co_return rows.error();
  std::vector<models::ThingExport> out;
  out.reserve(static_cast<std::size_t>(rows->Size()));
  for (int r = 0; r < rows->Size(); ++r) {
    models::ThingExport t;
    // Covers columns 0 to 3; the rest are read one by one because they need unpacking or may be
    // null.
    if (auto read = ReadRow(*rows, r, t.ID, t.Title, t.Description, t.PlacePath); !read) {
      co_return read.error();
    }
    auto tags = Texts(rows->Text(r, 4));
    if (!tags) co_return tags.error();
    t.Tags = std::move(*tags);
    // The date is null for a thing without a reminder, and Reminder then keeps its initial state.
    if (!rows->IsNull(r, 5)) {
      auto reminder = rows->Time(r, 5);
      if (!reminder) co_return reminder.error();
      t.Reminder = *reminder;
    }
    auto images = Texts(rows->Text(r, 6));
    if (!images) co_return images.error();
    t.Images = std::move(*images);
    auto created = rows->Time(r, 7);
    if (!created) co_return created.error();
    auto updated = rows->Time(r, 8);
    if (!updated) co_return updated.error();
    t.CreatedAt = *created;
    t.UpdatedAt = *updated;
    t.ReminderNote = std::string(rows->Text(r, 9));
    // Quantity and minimum come through a left join without a fallback value, so both are null for
    // a thing that has no thing_quantity row.
    if (auto read = ReadColumn(*rows, r, 10, t.Quantity); !read) co_return read.error();
    if (auto read = ReadColumn(*rows, r, 11, t.Minimum); !read) co_return read.error();
    auto values = FieldTexts(rows->Text(r, 12));
    if (!values) co_return values.error();
    t.FieldValues = std::move(*values);
    out.push_back(std::move(t));
  }
  co_return out;
}

boost::asio::awaitable<Result<std::vector<models::ExportField>>>
ThingExportRepository::ThingFields() {
  auto rows = co_await db_->Query(kThingFields);
  if (!rows) co_return rows.error();
  std::vector<models::ExportField> out;
  for (int r = 0; r < rows->Size(); ++r) {
    models::ExportField f;
    // Takes id and name in the order of the select list; the ids are the keys under which GetAll
    // files the field values.
    if (auto read = ReadRow(*rows, r, f.ID, f.Name); !read) co_return read.error();
    out.push_back(std::move(f));
  }
  co_return out;
}

ThingExportRepository InitThingExportRepository(std::shared_ptr<db::Pool> db) {
  return ThingExportRepository(std::move(db));
}

}  // namespace cubbyhold::repositories
