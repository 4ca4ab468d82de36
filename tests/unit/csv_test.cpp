/*
 * Checks how cells are written as a CSV record, one cell at a time and then several together.
 */
#include "internal/helpers/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cubbyhold::helpers {
namespace {

TEST(CsvRecord, QuotesWhereNeededAndDisarmsFormulas) {
  struct Case {
    std::string cell;
    std::string written;
  };
  // The apostrophe goes in front of the cell first and the quotes go round the result, as "=a,b"
  // shows. Leading blanks do not hide a formula sign, but a sign after other text is left alone.
  // Some literals are split in two because a hex escape would otherwise swallow the digit that
  // follows it.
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
      {" =1", "' =1"},
      {"  -2", "'  -2"},
      {"\xC2\xA0+3", "'\xC2\xA0+3"},
      {"\xE2\x80\x8B@x", "'\xE2\x80\x8B@x"},
      {"\xEF\xBB\xBF=1", "'\xEF\xBB\xBF=1"},
      {"\n=1", "\"'\n=1\""},
      {"\xE3\x80\x80 \xE2\x81\xA0=1", "'\xE3\x80\x80 \xE2\x81\xA0=1"},
      {"\xEF\xBC\x9DSUM(A1)", "'\xEF\xBC\x9DSUM(A1)"},
      {"\xEF\xBC\x8B"
       "1",
       "'\xEF\xBC\x8B"
       "1"},
      {"\xEF\xBC\x8D"
       "1",
       "'\xEF\xBC\x8D"
       "1"},
      {"\xEF\xBC\xA0x", "'\xEF\xBC\xA0x"},
      {" plain", " plain"},
      {"\xC2\xA0", "\xC2\xA0"},
      {"x =1", "x =1"},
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
  AppendCsvRecord(out, {"1", "", "x y"});
  // The second record is appended to the same string, so this also shows that earlier content is
  // kept.
  AppendCsvRecord(out, {"2"});
  EXPECT_EQ(out, "1,,x y\r\n2\r\n");
}

}  // namespace
}  // namespace cubbyhold::helpers
