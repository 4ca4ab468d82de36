#include "internal/mappers/list_rows.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace cubbyhold::mappers {

namespace db = services::db;

namespace {

bool ByKey(const KeyedRow& a, const KeyedRow& b) { return a.key < b.key; }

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

// Byte order of the title column, as the records' SortByTitle compares.
void SortByTitle(const db::Rows& rows, int col, KeyedRow* begin, KeyedRow* end) {
  std::sort(begin, end, [&](const KeyedRow& a, const KeyedRow& b) {
    return rows.Text(a.row, col) < rows.Text(b.row, col);
  });
}

// The rows grouped by key, each group in row order (the order the records were listed in) and
// then sorted by title, once.
void GroupAndSort(const db::Rows& rows, int title, std::vector<KeyedRow>& keyed) {
  std::stable_sort(keyed.begin(), keyed.end(), ByKey);
  for (auto begin = keyed.begin(); begin != keyed.end();) {
    auto end = std::upper_bound(begin, keyed.end(), *begin, ByKey);
    SortByTitle(rows, title, &*begin, &*begin + (end - begin));
    begin = end;
  }
}

std::pair<const KeyedRow*, const KeyedRow*> Group(const std::vector<KeyedRow>& grouped,
                                                  int64_t key) {
  auto range = std::equal_range(grouped.begin(), grouped.end(), KeyedRow{key, 0, 0}, ByKey);
  return {grouped.data() + (range.first - grouped.begin()),
          grouped.data() + (range.second - grouped.begin())};
}

// The created_at and updated_at columns (3 and 4) of a place, thing or tag row.
base::Result<void> PutTimes(base::JsonText& j, const db::Rows& rows, int row, RowTimes& times) {
  j.Key("created_at");
  if (!times.Write(j, rows.Text(row, 3))) return TimeError(rows, row, 3);
  j.Key("updated_at");
  if (!times.Write(j, rows.Text(row, 4))) return TimeError(rows, row, 4);
  return {};
}

base::Result<void> PutPlace(base::JsonText& j, const db::Rows& rows, const KeyedRow& place,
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

base::Result<void> PutTag(base::JsonText& j, const db::Rows& rows, const KeyedRow& link,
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

base::Result<PlaceTreeRows> PlaceTreeRows::Read(db::Rows places, const models::RequestLocals& c) {
  PlaceTreeRows tree(std::move(places), RowTimes(c));
  const db::Rows& rows = tree.rows_;
  // The top-level places and the others keyed by their parent, both in row order.
  tree.nested_.reserve(static_cast<size_t>(rows.Size()));
  for (int r = 0; r < rows.Size(); ++r) {
    auto id = rows.Int64(r, 0);
    if (!id) return id.error();
    auto parent = rows.OptionalInt64(r, 1);
    if (!parent) return parent.error();
    if (*parent) {
      tree.nested_.push_back({**parent, *id, r});
    } else {
      tree.top_.push_back({0, *id, r});
    }
  }
  SortByTitle(rows, 2, tree.top_.data(), tree.top_.data() + tree.top_.size());
  GroupAndSort(rows, 2, tree.nested_);
  return tree;
}

void PlaceTreeRows::Restart() {
  stack_.clear();
  started_ = false;
}

base::Result<bool> PlaceTreeRows::Step(base::JsonText& j) {
  if (!started_) {
    started_ = true;
    if (top_.empty()) {
      j.BeginObject().Key("places").Null().EndObject();
      return false;
    }
    j.BeginObject().Key("places").BeginArray();
    stack_.push_back({top_.data(), top_.data() + top_.size()});
  }
  // Closes the arrays that are done, then writes the next place, if any.
  while (!stack_.empty() && stack_.back().next == stack_.back().end) {
    j.EndArray();
    stack_.pop_back();
    j.EndObject();
  }
  if (stack_.empty()) return false;
  const KeyedRow& node = *stack_.back().next++;
  j.BeginObject().Key("place");
  if (auto put = PutPlace(j, rows_, node, times_); !put) return put.error();
  j.Key("nested");
  auto [begin, end] = Group(nested_, node.id);
  if (begin == end) {
    j.Null().EndObject();
  } else {
    j.BeginArray();
    stack_.push_back({begin, end});
  }
  return true;
}

base::Result<ThingsWithTagsRows> ThingsWithTagsRows::Read(db::Rows things, db::Rows links,
                                                          const models::RequestLocals& c) {
  ThingsWithTagsRows list(std::move(things), std::move(links), RowTimes(c));
  const db::Rows& rows = list.links_;
  list.tags_.reserve(static_cast<size_t>(rows.Size()));
  for (int r = 0; r < rows.Size(); ++r) {
    auto id = rows.Int64(r, 0);
    if (!id) return id.error();
    auto thing = rows.Int64(r, 5);
    if (!thing) return thing.error();
    list.tags_.push_back({*thing, *id, r});
  }
  GroupAndSort(rows, 1, list.tags_);
  return list;
}

base::Result<bool> ThingsWithTagsRows::Step(base::JsonText& j) {
  if (next_ < 0) {
    j.BeginObject().Key("things").BeginArray();
    next_ = 0;
  }
  if (next_ == things_.Size()) {
    j.EndArray().EndObject();
    return false;
  }
  const int r = next_++;
  auto id = things_.Int64(r, 0);
  if (!id) return id.error();
  auto place = things_.Int64(r, 5);
  if (!place) return place.error();
  j.BeginObject().Key("id").Int(*id).Key("place_id").Int(*place).Key("title");
  if (!PutText(j, things_, r, 1)) return TextError(things_, r, 1);
  j.Key("description");
  if (!PutText(j, things_, r, 2)) return TextError(things_, r, 2);
  if (auto put = PutTimes(j, things_, r, times_); !put) return put.error();
  j.Key("tags");
  auto [begin, end] = Group(tags_, *id);
  if (begin == end) {
    j.Null();
  } else {
    j.BeginArray();
    for (const KeyedRow* link = begin; link != end; ++link) {
      if (auto put = PutTag(j, links_, *link, times_); !put) return put.error();
    }
    j.EndArray();
  }
  j.EndObject();
  return true;
}

}  // namespace cubbyhold::mappers
