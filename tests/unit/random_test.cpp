#include "internal/helpers/random.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string_view>

namespace cubbyhold::helpers {
namespace {

constexpr std::string_view kAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

TEST(GenerateRandomString, LengthAndAlphabet) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{10}, std::size_t{1000}}) {
    auto generated = GenerateRandomString(n);
    ASSERT_TRUE(generated.ok()) << generated.error().message;
    const std::string& s = *generated;
    EXPECT_EQ(s.size(), n);
    EXPECT_EQ(s.find_first_not_of(kAlphabet), std::string::npos) << s;
  }
}

TEST(GenerateRandomString, CallsDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(GenerateRandomString(10).value());
  EXPECT_EQ(seen.size(), 1000u);
}

// Every character comes up equally often: 620,000 draws, 10,000 per character on average. The
// bounds lie six standard deviations (about 99) from the mean; a plain byte modulo 62 would
// give the first eight characters about 12,100 each.
TEST(GenerateRandomString, UniformOverTheAlphabet) {
  std::map<char, int> counts;
  auto draws = GenerateRandomString(620000);
  ASSERT_TRUE(draws.ok()) << draws.error().message;
  for (char c : *draws) ++counts[c];
  ASSERT_EQ(counts.size(), kAlphabet.size());
  for (auto [c, n] : counts) {
    EXPECT_GT(n, 9400) << c;
    EXPECT_LT(n, 10600) << c;
  }
}

}  // namespace
}  // namespace cubbyhold::helpers
