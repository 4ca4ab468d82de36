/*
 * Checks text search helpers against fixed inputs and expected results: marking a match, splitting
 * into code points, retyping on the other keyboard layout, choosing a language and grading how
 * close two words are. No database is needed, since MarkMatch takes its folds as an argument and
 * kFolding supplies them. Table rows run under a trace, so a failure names its input.
 */
#include "internal/api/v1/find/find_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/repositories/find.h"

namespace cubbyhold::api::v1::find {
namespace {

// The folds PostgreSQL's find_fold gives for the characters these cases use; any other
// character folds to itself.
const Folding kFolding = {
    {"B", "b"}, {"C", "c"}, {"D", "d"}, {"E", "e"},     {"L", "l"},    {"R", "r"},
    {"Û", "u"}, {"É", "e"}, {"è", "e"}, {"û", "u"},     {"é", "e"},    {"Æ", "ae"},
    {"Ё", "е"}, {"ё", "е"}, {"Е", "е"}, {"\u0301", ""}, {"¼", " 1/4"},
};

// Marks are half-open ranges counted in stored characters, although matching runs on folded text,
// so offsets must be mapped back. In "Æble tray", "ebl" starts at the second letter of the fold
// "ae"; the mark widens to the whole Æ and gives {0, 3}. Empty text, or a text or query without
// words, gives {0, 0}.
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

// The four characters take one, two, three and four bytes in UTF-8, so each sequence length is
// covered.
TEST(SplitCodePointsTest, OneElementPerCodePoint) {
  EXPECT_EQ(SplitCodePoints("aé€😀"), (std::vector<std::string>{"a", "é", "€", "😀"}));
  EXPECT_TRUE(SplitCodePoints("").empty());
}

// The letters present decide the direction, and case is kept. Punctuation keys count too, because
// some carry Cyrillic letters: in "rfcnh.kz" the dot becomes "ю". Digits and spaces pass through
// unchanged.
TEST(SwapLayoutTest, TheSameKeysOnTheOtherLayout) {
  struct Case {
    std::string text;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"lhtkm", "дрель"},
      {"rfcnh.kz", "кастрюля"},
      {"Ntktdbpjh", "Телевизор"},
      {"GFCGJHN", "ПАСПОРТ"},
      {"`krf [kt,", "ёлка хлеб"},
      {"P{}:\"<>~", "ЗХЪЖЭБЮЁ"},
      {"вкшдд", "drill"},
      {"ЕЩФЫЕУК", "TOASTER"},
      {"хъжэбюё", "[];',.`"},
      {"drill 18v", "вкшдд 18м"},
      // Digits and punctuation alone, both alphabets, or neither: nothing to swap.
      {"1000", std::nullopt},
      {"100%", std::nullopt},
      {"lamp лампа", std::nullopt},
      {"crème", "скèьу"},  // a letter of neither layout stays
      {"日本", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SwapLayout(c.text), c.want);
  }
}

// The weight decides, not the position: "en;q=0.5, ru;q=0.9" gives Russian. A weight of 0 rules a
// language out, the primary tag must match whole ("rue" is not "ru"), and English is the fallback.
TEST(LanguageOfTest, TheMostPreferredLanguage) {
  using models::FindLanguage;
  struct Case {
    std::optional<std::string> header;
    FindLanguage want;
  };
  const std::vector<Case> cases = {
      {std::nullopt, FindLanguage::kEnglish},
      {"", FindLanguage::kEnglish},
      {"ru", FindLanguage::kRussian},
      {"ru-RU,ru;q=0.9,en-US;q=0.8", FindLanguage::kRussian},
      {"RU_ru", FindLanguage::kRussian},
      {"en-US,en;q=0.9,ru;q=0.8", FindLanguage::kEnglish},
      {"en;q=0.5, ru;q=0.9", FindLanguage::kRussian},
      {"ru;q=0", FindLanguage::kEnglish},
      {"rue", FindLanguage::kEnglish},
      {"de-DE", FindLanguage::kEnglish},
      {"*", FindLanguage::kEnglish},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.value_or("(none)"));
    EXPECT_EQ(LanguageOf(c.header), c.want);
  }
}

// Counts letters, not bytes, and does no folding, so "ё" against "е" costs 1. A swapped pair
// cannot be edited again: "ca" to "abc" costs 3, where swapping and then inserting between the two
// would cost 2.
TEST(TypingDistanceTest, EditsAndAdjacentSwaps) {
  struct Case {
    std::string a, b;
    int want;
  };
  const std::vector<Case> cases = {
      {"drill", "drill", 0},
      {"drlil", "drill", 1},
      {"dirll", "drill", 1},
      {"lapm", "lamp", 1},
      {"lamb", "lamp", 1},
      {"lam", "lamp", 1},
      {"lamps", "lamp", 1},
      {"дрэль", "дрель", 1},
      {"кастрюлю", "кастрюля", 1},
      {"abcd", "badc", 2},
      {"ca", "abc", 3},
      {"", "abc", 3},
      {"мотолок", "молоток", 2},
      {"sciccors", "scissors", 2},
      {"ёлка", "елка", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " " + c.b);
    EXPECT_EQ(repositories::TypingDistance(c.a, c.b), c.want);
    // The distance must not depend on the argument order.
    EXPECT_EQ(repositories::TypingDistance(c.b, c.a), c.want);
  }
}

// Lower is stronger: 1 the same word, 2 a beginning, 3 inside the word, 4 one mistake, 5 two
// mistakes. The strongest grade wins, so "dril" is 2 as a beginning of "drill", though it is also
// one edit away. "hmamre" needs two swaps but has only six letters, so it gets no grade.
TEST(WordStrengthTest, FromTheSameWordToTwoMistakes) {
  struct Case {
    std::string asked, word;
    std::optional<int> want;
  };
  const std::vector<Case> cases = {
      {"drill", "drill", 1},
      {"dril", "drill", 2},
      {"d", "drill", 2},
      {"ril", "drill", 3},
      {"ri", "drill", std::nullopt},  // inside a word from three letters on
      {"drlil", "drill", 4},
      {"dril", "dresses", std::nullopt},
      {"lapm", "lamp", 4},
      {"lmp", "lamp", std::nullopt},  // no mistakes below four letters
      {"lmap", "lamp", 4},
      {"lpma", "lamp", std::nullopt},
      {"sciccors", "scissors", 5},  // two from eight letters on
      {"hmamre", "hammer", std::nullopt},
      {"мисорупка", "мясорубка", 5},
      {"тирмамэтр", "термометр", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked + " " + c.word);
    EXPECT_EQ(repositories::WordStrength(c.asked, c.word), c.want);
  }
}

}  // namespace
}  // namespace cubbyhold::api::v1::find
