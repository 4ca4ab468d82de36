/*
 * Moves the times of records into the zone a request asks for. Each ApplyLocation overload passes
 * pointers to its record's time members to ApplyTo or ApplyToAll, which resolve the zone through
 * RequestedZone and FindZone, then run Convert on each field. Resolved names sit in one
 * process-wide cache shared by all requests. An empty optional means leave the times alone, while
 * an optional holding null means UTC, so the two must not be merged.
 */
#include "internal/helpers/location.h"

#include <date/tz.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace cubbyhold::helpers {

namespace {

// Names cached so far, the unknown ones included (the zone database throws for them, which is
// costly to repeat). The cache stops growing at a bound, so a client sending ever new names
// cannot fill memory; names beyond it are simply looked up each time.
constexpr size_t kMaxCachedZones = 4096;

// With is_transparent here and std::equal_to<> in the map, find accepts a string_view without
// building a std::string. The standard guarantees equal hashes for a string and a view of the same
// characters.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The mutex guards zones: shared for lookups, exclusive for inserts. Entries are added and never
// removed.
struct ZoneCache {
  std::shared_mutex mutex;
  // A null zone marks a name that is not known.
  std::unordered_map<std::string, const date::time_zone*, StringHash, std::equal_to<>> zones;
};

ZoneCache& Cache() {
  static ZoneCache cache;
  return cache;
}

// Turns the library's exception into null, which FindZone can cache like a zone that was found.
const date::time_zone* LocateZone(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Where the request asks its times to be shown: nullopt to leave them, else the zone (null for
// UTC).
std::optional<const date::time_zone*> RequestedZone(const models::RequestLocals& c) {
  if (!c.timezone) return std::nullopt;
  return FindZone(*c.timezone);
}

// The offset is reset only for UTC, because it decides the wall clock when no zone is set. A time
// read with +02:00 would otherwise still show two hours ahead.
void Convert(models::Timestamp& t, const date::time_zone* zone) {
  t.zone = zone;
  if (zone == nullptr) t.offset = std::chrono::seconds{0};
}

template <class Record, class... Fields>
Record& ApplyTo(const models::RequestLocals& c, Record& record, Fields... fields) {
  // Tests whether the optional holds a value, not whether the pointer is non-null, so UTC still
  // converts. The fold calls Convert once per member pointer.
  if (auto zone = RequestedZone(c)) (Convert(record.*fields, *zone), ...);
  return record;
}

template <class Record, class... Fields>
std::vector<Record>& ApplyToAll(const models::RequestLocals& c, std::vector<Record>& records,
                                Fields... fields) {
  // One lookup serves the whole vector, so the cache lock is not taken per record.
  if (auto zone = RequestedZone(c)) {
    for (auto& record : records) (Convert(record.*fields, *zone), ...);
  }
  return records;
}

}  // namespace

std::optional<const date::time_zone*> FindZone(std::string_view name) {
  // The process's own zone is UTC, and UTC needs no table: a null zone with offset 0 is it.
  if (name.empty() || name == "UTC" || name == "Local") return nullptr;
  ZoneCache& cache = Cache();
  const date::time_zone* found = nullptr;
  bool cached = false;
  {
    // Released at the end of this block: std::shared_mutex cannot be upgraded, so asking for it
    // exclusively below while still holding it shared would deadlock.
    std::shared_lock lock(cache.mutex);
    if (auto it = cache.zones.find(name); it != cache.zones.end()) {
      found = it->second;
      cached = true;
    }
  }
  if (!cached) {
    // The slow lookup runs outside the lock. Two threads may both miss the same name; emplace then
    // keeps the first entry, and each returns its own result.
    found = LocateZone(name);
    std::unique_lock lock(cache.mutex);
    if (cache.zones.size() < kMaxCachedZones) cache.zones.emplace(std::string(name), found);
  }
  // In the cache null means unknown, but to callers it means UTC, so it becomes nullopt here.
  if (found == nullptr) return std::nullopt;
  return found;
}

models::Place& ApplyLocation(const models::RequestLocals& c, models::Place& record) {
  return ApplyTo(c, record, &models::Place::CreatedAt, &models::Place::UpdatedAt);
}

models::Thing& ApplyLocation(const models::RequestLocals& c, models::Thing& record) {
  return ApplyTo(c, record, &models::Thing::CreatedAt, &models::Thing::UpdatedAt);
}

models::Tag& ApplyLocation(const models::RequestLocals& c, models::Tag& record) {
  return ApplyTo(c, record, &models::Tag::CreatedAt, &models::Tag::UpdatedAt);
}

models::ThingTag& ApplyLocation(const models::RequestLocals& c, models::ThingTag& record) {
  return ApplyTo(c, record, &models::ThingTag::CreatedAt, &models::ThingTag::UpdatedAt);
}

models::Image& ApplyLocation(const models::RequestLocals& c, models::Image& record) {
  return ApplyTo(c, record, &models::Image::CreatedAt);
}

models::ThingNotification& ApplyLocation(const models::RequestLocals& c,
                                         models::ThingNotification& record) {
  return ApplyTo(c, record, &models::ThingNotification::NotificationDate,
                 &models::ThingNotification::CreatedAt, &models::ThingNotification::UpdatedAt);
}

std::vector<models::Place>& ApplyLocation(const models::RequestLocals& c,
                                          std::vector<models::Place>& records) {
  return ApplyToAll(c, records, &models::Place::CreatedAt, &models::Place::UpdatedAt);
}

std::vector<models::Thing>& ApplyLocation(const models::RequestLocals& c,
                                          std::vector<models::Thing>& records) {
  return ApplyToAll(c, records, &models::Thing::CreatedAt, &models::Thing::UpdatedAt);
}

std::vector<models::Tag>& ApplyLocation(const models::RequestLocals& c,
                                        std::vector<models::Tag>& records) {
  return ApplyToAll(c, records, &models::Tag::CreatedAt, &models::Tag::UpdatedAt);
}

std::vector<models::ThingTag>& ApplyLocation(const models::RequestLocals& c,
                                             std::vector<models::ThingTag>& records) {
  return ApplyToAll(c, records, &models::ThingTag::CreatedAt, &models::ThingTag::UpdatedAt);
}

std::vector<models::Image>& ApplyLocation(const models::RequestLocals& c,
                                          std::vector<models::Image>& records) {
  return ApplyToAll(c, records, &models::Image::CreatedAt);
}

std::vector<models::Document>& ApplyLocation(const models::RequestLocals& c,
                                             std::vector<models::Document>& records) {
  return ApplyToAll(c, records, &models::Document::CreatedAt);
}

models::ThingExport& ApplyLocation(const models::RequestLocals& c, models::ThingExport& record) {
  // Reminder may be absent, so it is converted apart from the plain members that ApplyTo reaches;
  // an absent one stays absent.
  if (auto zone = RequestedZone(c); zone && record.Reminder) Convert(*record.Reminder, *zone);
  return ApplyTo(c, record, &models::ThingExport::CreatedAt, &models::ThingExport::UpdatedAt);
}

std::vector<models::ExtThingNotification>& ApplyLocation(
    const models::RequestLocals& c, std::vector<models::ExtThingNotification>& records) {
  return ApplyToAll(c, records, &models::ExtThingNotification::NotificationDate,
                    &models::ExtThingNotification::CreatedAt,
                    &models::ExtThingNotification::UpdatedAt);
}

}  // namespace cubbyhold::helpers
