// Trimming of user names and passwords, and the update record built from them.

#include <gtest/gtest.h>

#include <string>

#include "internal/base/text.h"
#include "internal/mappers/user.h"

namespace cubbyhold {
namespace {

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string in;
    std::string want;
  };
  // Narrow literals are UTF-8: "\u3000" is the three bytes E3 80 80.
  const Case cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {" a b ", "a b"},
      {"\u0085z\u00A0", "z"},
      {"\u1680z\u3000", "z"},
      {"\u2000\u200Az", "z"},
      {"z\u2028\u2029\u202F\u205F", "z"},
      {"\u200Bz", "\u200Bz"},      // U+200B is not white space
      {"z\xC2", "z\xC2"},          // a cut sequence stays
      {"\xC0\xA0z", "\xC0\xA0z"},  // an overlong space stays
      {"z\x80 ", "z\x80"},         // a stray continuation byte stays
      {"\u00E9 ", "\u00E9"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::TrimSpace(c.in), c.want) << c.in;
}

TEST(ToUpdateUserRequest, SetsOnlyWhatIsLeftAfterTrimming) {
  auto both = mappers::ToUpdateUserRequest(7, " ann ", "$2a$hash");
  EXPECT_EQ(both.ID, 7);
  EXPECT_EQ(both.Username, "ann");
  EXPECT_EQ(both.Password, "$2a$hash");
  auto none = mappers::ToUpdateUserRequest(7, "\xE3\x80\x80 ", "");
  EXPECT_FALSE(none.Username);
  EXPECT_FALSE(none.Password);
}

}  // namespace
}  // namespace cubbyhold
