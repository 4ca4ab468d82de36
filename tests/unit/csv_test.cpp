/*
 * Checks the exact text AppendCsvRecord adds for a record, cell quoting and line end included.
 */
#include "internal/helpers/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cubbyhold::helpers {
namespace {

// A leading =, +, -, @, tab or CR gets an apostrophe, which then sits inside any quotes: "=a,b"
// holds a comma too, so it gets both. An "=" further in, as in "a=b", changes nothing.
TEST(CsvRecord, QuotesWhereNeededAndDisarmsFormulas) {
  struct Case {
    std::string cell;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"=SUM(A1:A9)", "'=SUM(A1:A9)"},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@cmd", "'@cmd"},
      {"\tindent", "'\tindent"},
      {"\rstart", "\"'\rstart\""},
      {"=a,b", "\"'=a,b\""},
      {"a=b", "a=b"},
      {"Tür – ü", "Tür – ü"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    std::string out;
    AppendCsvRecord(out, {c.cell});
    EXPECT_EQ(out, c.written + "\r\n");
  }
}

TEST(CsvRecord, SeparatesCellsWithCommasAndEndsWithCrLf) {
  std::string out;
  // Records are appended to the same string, so earlier ones must survive.
  AppendCsvRecord(out, {"1", "", "x y"});
  AppendCsvRecord(out, {"2"});
  EXPECT_EQ(out, "1,,x y\r\n2\r\n");
}

}  // namespace
}  // namespace cubbyhold::helpers
