#include "internal/helpers/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace cubbyhold::helpers {
namespace {

// The text in a heap block of exactly its size, with nothing after it: reading a byte past
// the end is an error AddressSanitizer reports.
std::unique_ptr<char[]> Exact(const std::string& text) {
  auto block = std::make_unique<char[]>(text.size());
  std::memcpy(block.get(), text.data(), text.size());
  return block;
}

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
    EXPECT_EQ(IEquals({a.get(), c.a.size()}, {b.get(), c.b.size()}), c.equal)
        << c.a << " ~ " << c.b;
  }
}

}  // namespace
}  // namespace cubbyhold::helpers
