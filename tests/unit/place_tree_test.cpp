// The place list and tree mappers and the tree's JSON text, without a database.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "internal/base/json_text.h"
#include "internal/dto/place.h"
#include "internal/mappers/place.h"

namespace cubbyhold {
namespace {

// An empty parent marks a top-level place. Zero is not the same thing: it is an ID that refers to
// a parent, and the tree test relies on that difference.
models::Place MakePlace(int64_t id, std::string title, std::optional<int64_t> parent) {
  models::Place p;
  p.ID = id;
  p.Title = std::move(title);
  p.ParentID = parent;
  return p;
}

// The tree as "title(child,child)" for compact comparison.
std::string Shape(const std::vector<dto::PlaceTree>& nodes) {
  // Recurses once per level, so it suits the small trees here and not the deep chain below. A
  // place titled b with children B and a gives b(B,a).
  std::string out;
  for (const auto& n : nodes) {
    if (!out.empty()) out += ",";
    out += n.Place.Title;
    if (!n.NestedPlaces.empty()) out += "(" + Shape(n.NestedPlaces) + ")";
  }
  return out;
}

// The same tree built the plain way, through a JSON value.
boost::json::value Reference(const std::vector<dto::PlaceTree>& nodes) {
  // An empty level is written as null and not as [], both for the top list and for the children of
  // a leaf.
  if (nodes.empty()) return nullptr;
  boost::json::array out;
  for (const auto& n : nodes) {
    boost::json::object o;
    // Boost.JSON keeps keys in insertion order and the result is compared as text, so these must
    // be added in the order ToJsonText writes them.
    o["place"] = {{"id", n.Place.ID},
                  {"parent_id", n.Place.ParentID ? boost::json::value(*n.Place.ParentID) : nullptr},
                  {"title", n.Place.Title},
                  {"created_at", n.Place.CreatedAt},
                  {"updated_at", n.Place.UpdatedAt}};
    o["nested"] = Reference(n.NestedPlaces);
    out.push_back(std::move(o));
  }
  return out;
}

// The list is flat: children 2 and 4 stand among the top-level places and the title alone decides
// the order. "B" (0x42) therefore precedes "a" (0x61).
TEST(PlaceMappers, ListSortsTitlesByBytes) {
  std::vector<models::Place> places = {MakePlace(1, "b", {}), MakePlace(2, "\xC3\xA9", 1),
                                       MakePlace(3, "B", {}), MakePlace(4, "a", 3),
                                       MakePlace(5, "z", {})};
  auto list = mappers::ToPlacesResponse(places);
  std::vector<std::string> titles;
  for (const auto& p : list) titles.push_back(p.Title);
  // Bytes above 0x7F sort after ASCII, however char is signed.
  EXPECT_EQ(titles, (std::vector<std::string>{"B", "a", "b", "z", "\xC3\xA9"}));
  EXPECT_TRUE(mappers::ToPlacesResponse({}).empty());
}

// Seven of the fourteen places hang from a top-level one and appear. The others are left out: 8
// names the absent parent 99 and takes 9 with it, 10 is its own parent, 11 and 12 form a ring that
// 13 hangs from, and 14 names parent 0, which does not exist.
TEST(PlaceMappers, TreeSortsEveryLevelAndLeavesOutUnreachablePlaces) {
  std::vector<models::Place> places = {MakePlace(1, "b", {}),
                                       MakePlace(2, "B", {}),
                                       MakePlace(3, "a", {}),
                                       MakePlace(4, "b", 1),
                                       MakePlace(5, "B", 1),
                                       MakePlace(6, "a", 1),
                                       MakePlace(7, "leaf", 5),
                                       MakePlace(8, "orphan", 99),
                                       MakePlace(9, "below orphan", 8),
                                       MakePlace(10, "self", 10),
                                       MakePlace(11, "ring a", 12),
                                       MakePlace(12, "ring b", 11),
                                       MakePlace(13, "below ring", 11),
                                       MakePlace(14, "zero", 0)};
  auto tree = mappers::ToPlaceTreeResponse(places);
  EXPECT_EQ(Shape(tree), "B,a,b(B(leaf),a,b)");
  // Guards the indexing below. Position 2 is the top-level "b" with ID 1, sorted last although it
  // was first in the input.
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree[2].Place.ID, 1);
  EXPECT_EQ(tree[2].NestedPlaces[0].Place.ParentID, 1);
}

TEST(PlaceMappers, TreeWithoutTopLevelPlaceIsEmpty) {
  EXPECT_TRUE(mappers::ToPlaceTreeResponse({}).empty());
  // A lone place that is its own parent is not top-level, so nothing is reachable and the result
  // is empty.
  EXPECT_TRUE(mappers::ToPlaceTreeResponse({MakePlace(1, "self", 1)}).empty());
  EXPECT_EQ(dto::ToJsonText(dto::PlaceTreeResponse{}), R"({"places":null})");
}

// The titles cover what a writer has to escape: HTML characters, quotes, backslash, tab and a
// control byte, with two-byte UTF-8 beside them. Places 2 and 6 share a parent, so separators
// between siblings are compared too.
TEST(PlaceTreeJson, MatchesTheJsonValueWriting) {
  std::vector<models::Place> places = {
      MakePlace(1, "<b>&\"q\"", {}), MakePlace(2, "\xD0\x96 \\ /", 1),
      MakePlace(3, "c\t\x01", 2),    MakePlace(4, "d", 2),
      MakePlace(5, "e", {}),         MakePlace(6, "f", 1)};
  dto::PlaceTreeResponse response{mappers::ToPlaceTreeResponse(places)};
  boost::json::object expected;
  expected["places"] = Reference(response.Places);
  std::string text = dto::ToJsonText(response);
  EXPECT_EQ(text, base::SerializeJson(expected));
  // Checks the escaping directly, because the comparison above would still pass if both writers
  // left these characters as they are.
  EXPECT_NE(text.find("\\u003cb\\u003e\\u0026"), std::string::npos);
  EXPECT_NE(text.find(R"("nested":null)"), std::string::npos);
}

TEST(PlaceTreeJson, VeryDeepChainIsBuiltWrittenAndDestroyed) {
  // At this depth, code that recurses once per level risks running out of stack, which is why
  // Shape and Reference are not used in this test.
  constexpr int kDepth = 100000;
  std::vector<models::Place> places;
  places.reserve(kDepth);
  places.push_back(MakePlace(1, "p1", {}));
  for (int i = 2; i <= kDepth; ++i) places.push_back(MakePlace(i, "p" + std::to_string(i), i - 1));
  std::string text;
  {
    // The inner block ends the tree's life before the checks, so a crash while destroying the
    // chain also fails this test.
    dto::PlaceTreeResponse response{mappers::ToPlaceTreeResponse(places)};
    text = dto::ToJsonText(response);
  }
  EXPECT_TRUE(text.starts_with(R"({"places":[{"place":{"id":1,)"));
  // The leaf, then one "]}" per enclosing node and one for the top-level array and object.
  std::string tail = R"("nested":null})";
  // The count comes out as 99,999 enclosing nodes plus one pair for the outer array and object.
  // With a depth of 2 the tail would be "nested":null}]}]}.
  for (int i = 0; i < kDepth; ++i) tail += "]}";
  EXPECT_TRUE(text.ends_with(tail));
}

}  // namespace
}  // namespace cubbyhold
