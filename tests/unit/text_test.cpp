/*
 * Pins down the ASCII text helpers with small tables of edge cases: comparison without regard to
 * case, lowering, file extensions and joining. The comparison inputs are copied into blocks of
 * their exact size so that a sanitizer build can notice a read past the end.
 */
#include "internal/base/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cubbyhold::base {
namespace {

// The text in a heap block of exactly its size, with nothing after it: reading a byte past
// the end is an error AddressSanitizer reports.
std::unique_ptr<char[]> Exact(const std::string& text) {
  // An empty text still gets a valid zero-length block, so memcpy has a usable pointer even when
  // it copies nothing.
  auto block = std::make_unique<char[]>(text.size());
  std::memcpy(block.get(), text.data(), text.size());
  return block;
}

// "@" and "`" differ by 0x20, just as "A" and "a" do, so folding by that bit without a letter
// check would wrongly call them equal.
TEST(IEquals, ComparesAsciiLettersWithoutRegardToCase) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"places", "places", true},
      {"places", "PLACES", true},
      {"plAces", "places", true},
      {"placeS", "places", true},
      {"", "", true},
      {"places", "place", false},
      {"places", "placez", false},
      {"Places1", "places2", false},
      {"@", "`", false},  // the neighbours of "A" and "a" are not letters
      {"[", "{", false},
      {"\xc3\x84", "\xc3\xa4", false},  // only ASCII letters fold
  };
  for (const auto& c : cases) {
    auto a = Exact(c.a);
    auto b = Exact(c.b);
    // The sizes are passed along because the blocks have no terminating NUL.
    EXPECT_EQ(IEquals({a.get(), c.a.size()}, {b.get(), c.b.size()}), c.equal)
        << c.a << " ~ " << c.b;
  }
}

// An empty prefix matches any text, and a prefix longer than the text does not match.
TEST(IStartsWith, ComparesThePrefixWithoutRegardToCase) {
  EXPECT_TRUE(IStartsWith("/API/v1", "/api"));
  EXPECT_TRUE(IStartsWith("Basic xyz", "basic"));
  EXPECT_TRUE(IStartsWith("anything", ""));
  EXPECT_FALSE(IStartsWith("/ap", "/api"));
  EXPECT_FALSE(IStartsWith("/apx", "/api"));
}

TEST(AsciiLower, LowersOnlyAsciiCapitals) {
  EXPECT_EQ(AsciiLower("Hello WORLD-09_@[`"), "hello world-09_@[`");
  EXPECT_EQ(AsciiLower("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");
  EXPECT_EQ(AsciiLower('Z'), 'z');
  EXPECT_EQ(AsciiLower('@'), '@');
}

// A trailing slash is ignored, so a.jpg/ gives .jpg, and a dot in a directory name does not count.
// The extension keeps its case and its dot.
TEST(FileExtension, TakesTheLastDotOfTheLastPathElement) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/files/a.jpg", ".jpg"},
      {"photo.tar.gz", ".gz"},
      {"dir.d/name", ""},
      {"C.PNG", ".PNG"},
      {"noext", ""},
      {"a.jpg/", ".jpg"},
      {"/", ""},
      {"", ""},
      {".hidden", ".hidden"},
  };
  for (const auto& [name, ext] : cases) EXPECT_EQ(FileExtension(name), ext) << name;
}

// Empty parts keep their separators: "a", "" and "c" give "a, , c".
TEST(Join, PutsTheSeparatorBetweenParts) {
  EXPECT_EQ(Join({}, ", "), "");
  EXPECT_EQ(Join({"a"}, ", "), "a");
  EXPECT_EQ(Join({"a", "", "c"}, ", "), "a, , c");
  EXPECT_EQ(Join({"x", "y"}, ""), "xy");
}

}  // namespace
}  // namespace cubbyhold::base
