#include "internal/mappers/list_rows.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/base/json_text.h"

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
};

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

// The rows grouped by key, each group in row order: the order the records were listed in.
std::vector<Keyed> GroupByKey(std::vector<Keyed> keyed) {
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  return keyed;
}

std::pair<Keyed*, Keyed*> Group(std::vector<Keyed>& grouped, int64_t key) {
  auto range = std::equal_range(grouped.begin(), grouped.end(), Keyed{key, 0, 0, {}},
                                [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  return {grouped.data() + (range.first - grouped.begin()),
          grouped.data() + (range.second - grouped.begin())};
}

// Byte order of the titles, as the records' SortByTitle compares.
void SortByTitle(Keyed* begin, Keyed* end) {
  std::sort(begin, end, [](const Keyed& a, const Keyed& b) { return a.title < b.title; });
}

// The columns id, ?, title, created_at, updated_at of a place or tag row, after its id.
base::Result<void> PutTimes(base::JsonText& j, const db::Rows& rows, int row, RowTimes& times) {
  j.Key("created_at");
  if (!times.Write(j, rows.Text(row, 3))) return TimeError(rows, row, 3);
  j.Key("updated_at");
  if (!times.Write(j, rows.Text(row, 4))) return TimeError(rows, row, 4);
  return {};
}

base::Result<void> PutPlace(base::JsonText& j, const db::Rows& rows, const Keyed& place,
                            RowTimes& times) {
  j.BeginObject().Key("id").Int(place.id).Key("parent_id");
  if (rows.IsNull(place.row, 1)) {
    j.Null();
  } else {
    j.Int(place.key);
  }
  j.Key("title");
  if (!PutText(j, rows, place.row, 2)) return TextError(rows, place.row, 2);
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
      nested.push_back({**parent, *id, r, places.Text(r, 2)});
    } else {
      top.push_back({0, *id, r, places.Text(r, 2)});
    }
  }
  if (top.empty()) return std::string(R"({"places":null})");
  nested = GroupByKey(std::move(nested));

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
    if (auto put = PutPlace(j, places, node, times); !put) return put.error();
    j.Key("nested");
    auto [begin, end] = Group(nested, node.id);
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
    tags.push_back({*thing, *id, r, links.Text(r, 1)});
  }
  tags = GroupByKey(std::move(tags));

  base::JsonText j;
  j.Reserve(static_cast<size_t>(things.Size()) * 640 + 16);
  j.BeginObject().Key("things").BeginArray();
  for (int r = 0; r < things.Size(); ++r) {
    auto id = things.Int64(r, 0);
    if (!id) return id.error();
    auto place = things.Int64(r, 5);
    if (!place) return place.error();
    j.BeginObject().Key("id").Int(*id).Key("place_id").Int(*place).Key("title");
    if (!PutText(j, things, r, 1)) return TextError(things, r, 1);
    j.Key("description");
    if (!PutText(j, things, r, 2)) return TextError(things, r, 2);
    if (auto put = PutTimes(j, things, r, times); !put) return put.error();
    j.Key("tags");
    auto [begin, end] = Group(tags, *id);
    if (begin == end) {
      j.Null();
    } else {
      SortByTitle(begin, end);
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

}  // namespace cubbyhold::mappers
