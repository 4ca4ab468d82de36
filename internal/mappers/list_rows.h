#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/json_text.h"
#include "internal/base/result.h"
#include "internal/mappers/row_time.h"
#include "internal/models/request_locals.h"
#include "internal/services/db/db.h"

namespace cubbyhold::mappers {

// Large list answers written from the rows as the database sent them, with no record per row:
// the same text as the answers built from records (ToPlaceTreeResponse, ToThingsExtResponse),
// byte for byte, ties in title included, since each list is sorted once from the same order
// with the same comparison. The text is written in steps, so that it can be measured and then
// sent in pieces without ever being held whole. Restart begins it again; Step appends the next
// part and is false once the text is complete. An error is the one reading the rows into
// records would report.

// A row, its id and the identifier it is grouped under (a place's parent, a tag link's thing).
struct KeyedRow {
  int64_t key;
  int64_t id;
  int row;
};

// The tree from the rows of "SELECT id, parent_id, title, created_at, updated_at FROM place".
class PlaceTreeRows {
 public:
  static base::Result<PlaceTreeRows> Read(services::db::Rows places,
                                          const models::RequestLocals& c);
  void Restart();
  base::Result<bool> Step(base::JsonText& j);
  int Size() const { return rows_.Size(); }

 private:
  // A "nested" (or the top-level) array being written; its node objects are closed when the
  // array is.
  struct Frame {
    const KeyedRow* next;
    const KeyedRow* end;
  };
  PlaceTreeRows(services::db::Rows rows, RowTimes times) : rows_(std::move(rows)), times_(times) {}

  services::db::Rows rows_;
  RowTimes times_;
  std::vector<KeyedRow> top_;     // sorted by title
  std::vector<KeyedRow> nested_;  // grouped by parent, each group sorted by title
  std::vector<Frame> stack_;      // the walk's path, on the heap: trees are as deep as the data
  bool started_ = false;
};

// The things of a subtree, in their rows' order, each with its tags: things has the columns id,
// title, description, created_at, updated_at, place_id; links id, title, style, created_at,
// updated_at, thing_id.
class ThingsWithTagsRows {
 public:
  static base::Result<ThingsWithTagsRows> Read(services::db::Rows things, services::db::Rows links,
                                               const models::RequestLocals& c);
  void Restart() { next_ = -1; }
  base::Result<bool> Step(base::JsonText& j);
  int Size() const { return things_.Size(); }

 private:
  ThingsWithTagsRows(services::db::Rows things, services::db::Rows links, RowTimes times)
      : things_(std::move(things)), links_(std::move(links)), times_(times) {}

  services::db::Rows things_;
  services::db::Rows links_;
  RowTimes times_;
  std::vector<KeyedRow> tags_;  // grouped by thing, each group sorted by title
  int next_ = -1;               // -1 before the opening of the text
};

// The whole text, for an answer small enough to hold.
template <class W>
base::Result<std::string> WholeText(W& writer, std::size_t reserve) {
  base::JsonText j;
  j.Reserve(reserve);
  writer.Restart();
  while (true) {
    auto more = writer.Step(j);
    if (!more) return more.error();
    if (!*more) return std::move(j).Take();
  }
}

// The length of the text, written in pieces of about `piece` bytes that are dropped as they
// fill, so the text is never held whole.
template <class W>
base::Result<std::uint64_t> TextLength(W& writer, std::size_t piece) {
  base::JsonText j;
  j.Reserve(piece + piece / 4);
  std::uint64_t length = 0;
  writer.Restart();
  while (true) {
    auto more = writer.Step(j);
    if (!more) return more.error();
    if (j.Text().size() >= piece || !*more) {
      length += j.Text().size();
      j.Clear();
    }
    if (!*more) return length;
  }
}

}  // namespace cubbyhold::mappers
