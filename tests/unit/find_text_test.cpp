#include "internal/api/v1/find/find_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cubbyhold::api::v1::find {
namespace {

// The folds PostgreSQL's find_fold gives for the characters these cases use; any other
// character folds to itself.
const Folding kFolding = {
    {"B", "b"}, {"C", "c"}, {"D", "d"}, {"E", "e"},     {"L", "l"},    {"R", "r"},
    {"Û", "u"}, {"É", "e"}, {"è", "e"}, {"û", "u"},     {"é", "e"},    {"Æ", "ae"},
    {"Ё", "е"}, {"ё", "е"}, {"Е", "е"}, {"\u0301", ""}, {"¼", " 1/4"},
};

TEST(MarkMatchTest, OffsetsInStoredCodePoints) {
  struct Case {
    std::string text;
    std::string query;
    Mark want;
  };
  const std::vector<Case> cases = {
      {"Crème brûlée dish", "creme", {0, 5}},
      {"Crème brûlée dish", "brulee", {6, 12}},
      {"Crème brûlée dish", "BRÛLÉE", {6, 12}},
      {"Crème brûlée dish", "ème br", {2, 8}},
      // Æ folds to two letters; the mark covers the one stored character.
      {"Æble tray", "aeble", {0, 4}},
      {"Æble tray", "ebl", {0, 3}},
      // A combining accent stays with its letter.
      {"Cafe\u0301 au lait", "cafe", {0, 5}},
      {"Ёлка", "елка", {0, 4}},
      {"new ёлка", "Ёлка", {4, 8}},
      // The first occurrence that begins a word wins over an earlier one inside a word.
      {"Clamp for the lamp", "lamp", {14, 18}},
      {"Clamp", "lamp", {1, 5}},
      {"1 ¼ inch", "1/4", {2, 3}},
      // Nothing contains the text: the most similar run of words.
      {"Desk lamp", "lapm", {5, 9}},
      {"Desk lamp", "dsk", {0, 4}},
      {"Red desk lamp, old", "lamp desk", {4, 13}},
      {"Lamp", "lamp shade", {0, 4}},
      {"", "lamp", {0, 0}},
      {"!!!", "lamp", {0, 0}},
      {"Lamp", "   ", {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.query);
    const Mark got = MarkMatch(c.text, c.query, kFolding);
    EXPECT_EQ(got.start, c.want.start);
    EXPECT_EQ(got.end, c.want.end);
  }
}

TEST(SplitCodePointsTest, OneElementPerCodePoint) {
  EXPECT_EQ(SplitCodePoints("aé€😀"), (std::vector<std::string>{"a", "é", "€", "😀"}));
  EXPECT_TRUE(SplitCodePoints("").empty());
}

}  // namespace
}  // namespace cubbyhold::api::v1::find
