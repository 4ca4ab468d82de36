// Trimming of user names and passwords, and the update record built from them.

#include <gtest/gtest.h>

#include <string>

#include "internal/helpers/text.h"
#include "internal/mappers/user.h"

namespace cubbyhold {
namespace {

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {" a b ", "a b"},
      {"\xC2\x85"
       "a"
       "\xC2\xA0",
       "a"},  // U+0085, U+00A0
      {"\xE1\x9A\x80"
       "a"
       "\xE3\x80\x80",
       "a"},  // U+1680, U+3000
      {"\xE2\x80\x80\xE2\x80\x8A"
       "a",
       "a"},  // U+2000, U+200A
      {"a"
       "\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F",
       "a"},  // U+2028 U+2029 U+202F U+205F
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},               // U+200B is not white space
      {"a\xC2", "a\xC2"},  // a cut sequence stays
      {"\xC0\xA0"
       "a",
       "\xC0\xA0"
       "a"},                // an overlong space stays
      {"a\x80 ", "a\x80"},  // a stray continuation byte stays
      {"\xC3\xA9 ", "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(helpers::TrimSpace(c.in), c.want) << c.in;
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
