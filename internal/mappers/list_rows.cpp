#include "internal/mappers/list_rows.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/base/json_text.h"
#include "internal/models/small_picture.h"

namespace cubbyhold::mappers {

namespace db = services::db;

namespace {

// A row, its id, the identifier it is grouped under (a place's parent, a tag link's thing) and
// its title, viewed where the rows keep it, so that sorting asks the rows for nothing.
struct Keyed {
  int64_t key;
  int64_t id;
  int row;
  std::string_view title;
  uint64_t prefix;  // the title's first eight bytes as a number in their order, for sorting
};

uint64_t TitlePrefix(std::string_view title) {
  uint64_t prefix = 0;
  const std::size_t n = std::min<std::size_t>(title.size(), 8);
  for (std::size_t i = 0; i < 8; ++i) {
    prefix = prefix << 8 | (i < n ? static_cast<unsigned char>(title[i]) : 0u);
  }
  return prefix;
}

// The error reading the column into a record reports.
base::Error TimeError(const db::Rows& rows, int row, int col) {
  auto t = rows.Time(row, col);
  return t ? base::MakeError("cannot read a time") : t.error();
}

base::Error TextError(const db::Rows& rows, int row, int col) {
  auto s = rows.String(row, col);
  return s ? base::MakeError("cannot read a text") : s.error();
}

// Writes the text column, or says it is NULL.
bool PutText(base::JsonText& j, const db::Rows& rows, int row, int col) {
  if (rows.IsNull(row, col)) return false;
  j.String(rows.Text(row, col));
  return true;
}

// The rows grouped by key, each group in row order (the order the records were listed in), and
// a group found by its key in about one probe: keys are ids, which a multiplicative hash
// spreads over a table at most half full.
class Groups {
 public:
  explicit Groups(const std::vector<Keyed>& keyed) {
    std::size_t size = 16;
    while (size < keyed.size() * 2) size *= 2;
    slots_.resize(size);
    shift_ = 64 - std::countr_zero(size);
    for (const Keyed& k : keyed) ++Find(k.key).end;  // counts for now
    int offset = 0;
    for (Slot& slot : slots_) {
      if (slot.begin < 0) continue;
      const int count = slot.end;
      slot.begin = slot.end = offset;  // end is where the next row of the group goes
      offset += count;
    }
    rows_.resize(keyed.size());
    for (const Keyed& k : keyed) rows_[static_cast<std::size_t>(Find(k.key).end++)] = k;
  }

  std::pair<Keyed*, Keyed*> Of(int64_t key) {
    const Slot& slot = slots_[Probe(key)];
    if (slot.begin < 0) return {nullptr, nullptr};
    return {rows_.data() + slot.begin, rows_.data() + slot.end};
  }

 private:
  struct Slot {
    int64_t key = 0;
    int begin = -1;  // -1: empty
    int end = 0;
  };

  // The key's slot, or the empty one where it would go.
  std::size_t Probe(int64_t key) const {
    std::size_t i = (static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ULL) >> shift_;
    while (slots_[i].begin >= 0 && slots_[i].key != key) i = (i + 1) & (slots_.size() - 1);
    return i;
  }

  // The key's slot, taken for it if it has none yet.
  Slot& Find(int64_t key) {
    const std::size_t i = Probe(key);
    if (slots_[i].begin < 0) {
      slots_[i].key = key;
      slots_[i].begin = 0;
    }
    return slots_[i];
  }

  std::vector<Slot> slots_;
  std::vector<Keyed> rows_;
  int shift_ = 0;
};

// Byte order of the titles, as the records' SortByTitle compares: the same answer to every
// comparison, mostly from the prefixes alone.
void SortByTitle(Keyed* begin, Keyed* end) {
  std::sort(begin, end, [](const Keyed& a, const Keyed& b) {
    return a.prefix != b.prefix ? a.prefix < b.prefix : a.title < b.title;
  });
}

// The columns id, ?, title, created_at, updated_at of a place or tag row, after its id.
base::Result<void> PutTimes(base::JsonText& j, const db::Rows& rows, int row, RowTimes& times) {
  j.Key("created_at");
  if (!times.Write(j, rows.Text(row, 3))) return TimeError(rows, row, 3);
  j.Key("updated_at");
  if (!times.Write(j, rows.Text(row, 4))) return TimeError(rows, row, 4);
  return {};
}

// A top-level place is one without a parent.
base::Result<void> PutPlace(base::JsonText& j, const db::Rows& rows, const Keyed& place, bool top,
                            RowTimes& times) {
  j.BeginObject().Key("id").Int(place.id).Key("parent_id");
  if (top) {
    j.Null();
  } else {
    j.Int(place.key);
  }
  if (rows.IsNull(place.row, 2)) return TextError(rows, place.row, 2);
  j.Key("title").String(place.title);
  if (auto put = PutTimes(j, rows, place.row, times); !put) return put;
  j.EndObject();
  return {};
}

base::Result<void> PutTag(base::JsonText& j, const db::Rows& rows, const Keyed& link,
                          RowTimes& times) {
  j.BeginObject().Key("id").Int(link.id).Key("title");
  if (!PutText(j, rows, link.row, 1)) return TextError(rows, link.row, 1);
  j.Key("style");
  if (!PutText(j, rows, link.row, 2)) return TextError(rows, link.row, 2);
  if (auto put = PutTimes(j, rows, link.row, times); !put) return put;
  j.EndObject();
  return {};
}

// A thing row's object opened, with its keys up to the times: the columns id, title,
// description, created_at, updated_at and place_id (5). Answers the thing's id and its place's.
base::Result<std::pair<int64_t, int64_t>> PutThingHead(base::JsonText& j, const db::Rows& rows,
                                                       int row, RowTimes& times) {
  auto id = rows.Int64(row, 0);
  if (!id) return id.error();
  auto place = rows.Int64(row, 5);
  if (!place) return place.error();
  j.BeginObject().Key("id").Int(*id).Key("place_id").Int(*place).Key("title");
  if (!PutText(j, rows, row, 1)) return TextError(rows, row, 1);
  j.Key("description");
  if (!PutText(j, rows, row, 2)) return TextError(rows, row, 2);
  if (auto put = PutTimes(j, rows, row, times); !put) return put.error();
  return std::pair{*id, *place};
}

}  // namespace

base::Result<std::string> PlaceTreeText(const db::Rows& places, RowTimes& times) {
  // Every row is read before anything is written, as the records were: the top-level places and
  // the others keyed by their parent, both in row order.
  std::vector<Keyed> top;
  std::vector<Keyed> nested;
  nested.reserve(static_cast<size_t>(places.Size()));
  for (int r = 0; r < places.Size(); ++r) {
    auto id = places.Int64(r, 0);
    if (!id) return id.error();
    auto parent = places.OptionalInt64(r, 1);
    if (!parent) return parent.error();
    if (*parent) {
      const std::string_view title = places.Text(r, 2);
      nested.push_back({**parent, *id, r, title, TitlePrefix(title)});
    } else {
      const std::string_view title = places.Text(r, 2);
      top.push_back({0, *id, r, title, TitlePrefix(title)});
    }
  }
  if (top.empty()) return std::string(R"({"places":null})");
  Groups children(nested);

  // Each frame is a "nested" (or the top-level) array being written; its node objects are
  // closed when the array is. A walk from the top-level places reaches each place once, so each
  // group is sorted once; it keeps its path on the heap, as trees can be as deep as the data.
  struct Frame {
    Keyed* next;
    Keyed* end;
  };
  SortByTitle(top.data(), top.data() + top.size());
  base::JsonText j;
  j.Reserve(static_cast<size_t>(places.Size()) * 180 + 64);
  j.BeginObject().Key("places").BeginArray();
  std::vector<Frame> stack{{top.data(), top.data() + top.size()}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.end) {
      j.EndArray();
      stack.pop_back();
      if (!stack.empty()) j.EndObject();
      continue;
    }
    const Keyed& node = *frame.next++;
    j.BeginObject().Key("place");
    const bool top_level = stack.size() == 1;
    if (auto put = PutPlace(j, places, node, top_level, times); !put) return put.error();
    j.Key("nested");
    auto [begin, end] = children.Of(node.id);
    if (begin == end) {
      j.Null().EndObject();
    } else {
      SortByTitle(begin, end);
      j.BeginArray();
      stack.push_back({begin, end});
    }
  }
  j.EndObject();
  return std::move(j).Take();
}

base::Result<std::string> ThingsWithTagsText(const db::Rows& things, const db::Rows& links,
                                             RowTimes& times) {
  std::vector<Keyed> tags;
  tags.reserve(static_cast<size_t>(links.Size()));
  for (int r = 0; r < links.Size(); ++r) {
    auto id = links.Int64(r, 0);
    if (!id) return id.error();
    auto thing = links.Int64(r, 5);
    if (!thing) return thing.error();
    tags.push_back({*thing, *id, r, {}, 0});
  }
  // The links come each thing's together, in the order of its list.
  Groups of_thing(tags);

  base::JsonText j;
  j.Reserve(static_cast<size_t>(things.Size()) * 640 + 16);
  j.BeginObject().Key("things").BeginArray();
  for (int r = 0; r < things.Size(); ++r) {
    auto head = PutThingHead(j, things, r, times);
    if (!head) return head.error();
    const auto [id, place] = *head;
    j.Key("tags");
    auto [begin, end] = of_thing.Of(id);
    if (begin == end) {
      j.Null();
    } else {
      j.BeginArray();
      for (const Keyed* link = begin; link != end; ++link) {
        if (auto put = PutTag(j, links, *link, times); !put) return put.error();
      }
      j.EndArray();
    }
    j.EndObject();
  }
  j.EndArray().EndObject();
  return std::move(j).Take();
}

base::Result<std::string> DueThingsText(const db::Rows& due, RowTimes& times) {
  base::JsonText j;
  j.Reserve(static_cast<size_t>(due.Size()) * 224 + 24);
  j.BeginObject().Key("notifications").BeginArray();
  for (int r = 0; r < due.Size(); ++r) {
    // A thing without its place (left-joined) fails here, before its times, as its record did.
    auto id = due.Int64(r, 0);
    if (!id) return id.error();
    if (due.IsNull(r, 4)) return TextError(due, r, 4);
    auto place = due.Int64(r, 5);
    if (!place) return place.error();
    if (due.IsNull(r, 6)) return TextError(due, r, 6);
    j.BeginObject().Key("thing_id").Int(*id).Key("place_id").Int(*place);
    j.Key("thing_title").String(due.Text(r, 4)).Key("place_title").String(due.Text(r, 6));
    static constexpr std::pair<std::string_view, int> kTimes[] = {
        {"notification_date", 1}, {"created_at", 2}, {"updated_at", 3}};
    for (const auto& [key, col] : kTimes) {
      j.Key(key);
      if (!times.Write(j, due.Text(r, col))) return TimeError(due, r, col);
    }
    j.EndObject();
  }
  j.EndArray().EndObject();
  return std::move(j).Take();
}

base::Result<std::string> UpcomingText(const db::Rows& due, RowTimes& times) {
  base::JsonText j;
  j.Reserve(static_cast<size_t>(due.Size()) * 200 + 24);
  j.BeginObject().Key("reminders").BeginArray();
  for (int r = 0; r < due.Size(); ++r) {
    // The columns the record reads but the list does not show are still read, so that a row
    // that fails them fails the list as before.
    auto id = due.Int64(r, 0);
    if (!id) return id.error();
    j.BeginObject().Key("thing_id").Int(*id).Key("thing_title").String(due.Text(r, 9));
    j.Key("place_path").String(due.Text(r, 10)).Key("date");
    if (!times.WriteRFC3339(j, due.Text(r, 1))) return TimeError(due, r, 1);
    j.Key("note");
    if (!PutText(j, due, r, 2)) return TextError(due, r, 2);
    j.Key("repeat");
    if (due.IsNull(r, 3)) {
      j.Null();
    } else {
      auto every = due.Int64(r, 3);
      if (!every) return every.error();
      if (auto start = due.Time(r, 6); !start) return start.error();
      const std::string_view unit = due.Text(r, 4);
      j.BeginObject().Key("every").Int(*every).Key("unit");
      j.String(unit == "week" || unit == "month" || unit == "year" ? unit : "day");
      j.Key("from").String(due.Text(r, 5) == "done" ? "done" : "date").EndObject();
    }
    if (auto updated = due.Time(r, 8); !updated) return updated.error();
    j.Key("picture");
    if (due.IsNull(r, 11)) {
      j.Null();
    } else {
      j.String(models::SmallPictureName(due.Text(r, 11)));
    }
    j.EndObject();
  }
  j.EndArray().EndObject();
  return std::move(j).Take();
}

base::Result<std::string> TagThingsText(const db::Rows& things,
                                        const std::vector<models::FindPlace>& places, PageOf page,
                                        RowTimes& times) {
  std::unordered_map<int64_t, const models::FindPlace*> by_id;
  by_id.reserve(places.size());
  for (const auto& p : places) by_id.emplace(p.ID, &p);
  std::vector<const models::FindPlace*> path;
  base::JsonText j;
  j.Reserve(static_cast<size_t>(things.Size()) * 400 + 64);
  j.BeginObject().Key("things").BeginArray();
  for (int r = 0; r < things.Size(); ++r) {
    auto head = PutThingHead(j, things, r, times);
    if (!head) return head.error();
    const auto [id, place] = *head;
    // Upwards from the place, at most one step per place read (a path never goes round), then
    // written from the top.
    path.clear();
    std::optional<int64_t> next = place;
    while (next && path.size() < by_id.size()) {
      auto it = by_id.find(*next);
      if (it == by_id.end()) break;
      path.push_back(it->second);
      next = it->second->ParentID;
    }
    j.Key("path").BeginArray();
    for (auto step = path.rbegin(); step != path.rend(); ++step) {
      j.BeginObject().Key("id").Int((*step)->ID).Key("title").String((*step)->Title).EndObject();
    }
    j.EndArray().Key("picture");
    if (things.IsNull(r, 6)) {
      j.Null();
    } else {
      j.String(models::SmallPictureName(things.Text(r, 6)));
    }
    j.Key("reminder_date");
    if (things.IsNull(r, 7)) {
      j.Null();
    } else if (!times.WriteRFC3339(j, things.Text(r, 7))) {
      return TimeError(things, r, 7);
    }
    j.EndObject();
  }
  j.EndArray().Key("total").Int(page.total).Key("limit").Int(page.limit);
  j.Key("offset").Int(page.offset).EndObject();
  return std::move(j).Take();
}

}  // namespace cubbyhold::mappers
