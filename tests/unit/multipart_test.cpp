/*
 * Feeds hand-written bodies to ParseMultipart and compares the result with an expected one-line
 * dump or an exact error text. A table drives the parameterized suite, where a row's ok flag
 * decides whether Dump or the error message is compared. Two further tests look at the form's
 * accessors and at the caps on parts and header parameters, using bodies that a small builder
 * generates. File data in a form points into the body it was parsed from, so a body has to stay
 * alive as long as its form is read; the tests keep theirs in named variables or in the static
 * table.
 */
#include "internal/http/multipart.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace cubbyhold::http {
namespace {

using namespace std::string_literals;

// The form as one line: text fields as name=[v1,v2], files as name=[filename|type|data].
std::string Dump(const MultipartForm& form) {
  std::string out;
  for (const auto& [name, values] : form.values) {
    out += name + "=[";
    // The comma goes before each value except the first, so 3 and 4 print as [3,4]. A single empty
    // value prints as [], the same as an empty list would.
    for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + values[i];
    out += "] ";
  }
  // Files follow the text fields whatever their order in the body: place_id, files, place_id,
  // files dumps as place_id=[3,4] files=[b.png||B,a.png||A].
  for (const auto& [name, files] : form.files) {
    out += name + "=[";
    for (std::size_t i = 0; i < files.size(); ++i) {
      // The data is copied by length, so a NUL byte inside a file reaches the dump. A part without
      // a Content-Type leaves the middle field empty, as in b.png||B.
      out += (i ? "," : "") + files[i].filename + "|" + files[i].content_type + "|" +
             std::string(files[i].data);
    }
    out += "] ";
  }
  // Each field ends with a space, and the last one is dropped here. The check is needed because
  // pop_back on an empty string is undefined, and a form without fields dumps as "".
  if (!out.empty()) out.pop_back();
  return out;
}

// The title also becomes the test's name once its punctuation and spaces are replaced by
// underscores, so two titles must still differ after that replacement.
struct Case {
  const char* title;
  std::optional<std::string> content_type;
  std::string body;
  std::string want;  // the dumped form, or the error text
  // Rows that parse can stop after want; a row that expects an error has to say false.
  bool ok = true;
};

// Must stay above kCases: both are initialized at run time in the order of their definitions, and
// the rows copy this string.
const std::string kType = "multipart/form-data; boundary=XyZ";

// Rows that parse come first, then content types that are refused, then broken bodies. Literals
// holding \0 need the s suffix, since conversion from a plain literal would cut body and want at
// the NUL. A delimiter followed directly by another character, as in --XyZa, is data, whereas
// --XyZ followed by a space or tab and more text is an error. After the closing delimiter
// everything is ignored, even a further --XyZ line.
const Case kCases[] = {
    {"text field and file", kType,
     "--XyZ\r\n"
     "Content-Disposition: form-data; name=\"place_id\"\r\n\r\n"
     "3\r\n"
     "--XyZ\r\n"
     "Content-Disposition: form-data; name=\"files\"; filename=\"a.jpg\"\r\n"
     "Content-Type: image/jpeg\r\n\r\n"
     "JPEGDATA\r\n"
     "--XyZ--\r\n",
     "place_id=[3] files=[a.jpg|image/jpeg|JPEGDATA]"},
    {"repeated fields and files keep their order", kType,
     "--XyZ\r\nContent-Disposition: form-data; name=place_id\r\n\r\n3\r\n"
     "--XyZ\r\nContent-Disposition: form-data; name=files; filename=b.png\r\n\r\nB\r\n"
     "--XyZ\r\nContent-Disposition: form-data; name=place_id\r\n\r\n4\r\n"
     "--XyZ\r\nContent-Disposition: form-data; name=files; filename=a.png\r\n\r\nA\r\n"
     "--XyZ--",
     "place_id=[3,4] files=[b.png||B,a.png||A]"},
    {"quoted boundary with space and colon, type in any case",
     "Multipart/Form-Data; charset=utf-8; BOUNDARY=\"a b:c\"",
     "--a b:c\r\nContent-Disposition: form-data; name=x\r\n\r\n1\r\n--a b:c--\r\n", "x=[1]"},
    {"preamble, epilogue and padding after delimiters", kType,
     "this is the preamble\r\n--XyZ \t\r\n"
     "Content-Disposition: form-data; name=x\r\n\r\n1\r\n--XyZ--  \r\nepilogue\r\n--XyZ\r\n",
     "x=[1]"},
    {"bare LF line ends", kType,
     "--XyZ\nContent-Disposition: form-data; name=x\n\nline1\nline2\n--XyZ--\n",
     "x=[line1\nline2]"},
    {"data holding boundary-like text and binary bytes", kType,
     "--XyZ\r\nContent-Disposition: form-data; name=f; filename=f.bin\r\n\r\n"
     "a\r\n--XyZa\r\n--Xy\0b\r\n\r\n--XyZ--"s,
     "f=[f.bin||a\r\n--XyZa\r\n--Xy\0b\r\n]"s},
    {"empty data, with and without the line break before the delimiter", kType,
     "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n\r\n"
     "--XyZ\r\nContent-Disposition: form-data; name=b\r\n\r\n--XyZ--",
     "a=[] b=[]"},
    {"parts that are not form fields are skipped; an empty filename is a text field", kType,
     "--XyZ\r\nContent-Type: text/plain\r\n\r\nno disposition\r\n"
     "--XyZ\r\nContent-Disposition: attachment; name=x\r\n\r\nnot form-data\r\n"
     "--XyZ\r\nContent-Disposition: form-data; filename=a.jpg\r\n\r\nno name\r\n"
     "--XyZ\r\nContent-Disposition: form-data; name=x; filename=\"\"\r\n\r\nvalue\r\n"
     "--XyZ--",
     "x=[value]"},
    {"quoted file names: escapes of specials only, header case and folding", kType,
     "--XyZ\r\ncontent-disposition: form-data; name=f;\r\n filename=\"a\\\"b.jpg\"\r\n\r\n1\r\n"
     "--XyZ\r\nCONTENT-DISPOSITION: form-data; name=f; filename=\"C:\\dir\\c.png\"\r\n\r\n2\r\n"
     "--XyZ--",
     "f=[a\"b.jpg||1,C:\\dir\\c.png||2]"},
    {"only the closing delimiter", kType, "--XyZ--", ""},

    {"no content type", std::nullopt, "--XyZ--", std::string(kNotMultipartText), false},
    {"JSON content type", "application/json", "{}", std::string(kNotMultipartText), false},
    {"no boundary", "multipart/form-data", "--XyZ--", std::string(kNotMultipartText), false},
    {"another multipart type", "multipart/mixed; boundary=XyZ", "--XyZ--",
     std::string(kNotMultipartText), false},
    {"unparsable parameters", "multipart/form-data; boundary", "--XyZ--",
     std::string(kNotMultipartText), false},
    {"empty boundary", "multipart/form-data; boundary=\"\"", "----", "multipart: boundary is empty",
     false},
    {"boundary over 70 characters", "multipart/form-data; boundary=" + std::string(71, 'a'),
     "--" + std::string(71, 'a') + "--", "multipart: invalid boundary", false},
    {"empty body", kType, "", "multipart: NextPart: EOF", false},
    {"no delimiter at all", kType, "hello\r\n", "multipart: NextPart: EOF", false},
    {"no closing delimiter", kType,
     "--XyZ\r\nContent-Disposition: form-data; name=x\r\n\r\n1\r\n--XyZ",
     "multipart: NextPart: EOF", false},
    {"data that never ends", kType,
     "--XyZ\r\nContent-Disposition: form-data; name=x\r\n\r\n1\r\n--Xy", "unexpected EOF", false},
    {"headers that never end", kType, "--XyZ\r\nContent-Disposition: form-data; name=x\r\n",
     "unexpected EOF", false},
    {"header line without colon", kType, "--XyZ\r\nbad header\r\n\r\n1\r\n--XyZ--",
     "malformed MIME header: missing colon: \"bad header\"", false},
    {"control character in a header", kType,
     "--XyZ\r\nContent-Disposition: form-data;\x01name=x\r\n\r\n1\r\n--XyZ--",
     "malformed MIME header line: \"Content-Disposition: form-data;\\x01name=x\"", false},
    {"first header line folded", kType, "--XyZ\r\n folded: x\r\n\r\n1\r\n--XyZ--",
     "malformed MIME header initial line: \" folded: x\"", false},
    {"text after a delimiter", kType,
     "--XyZ\r\nContent-Disposition: form-data; name=x\r\n\r\n1\r\n--XyZ junk\r\n",
     "multipart: expecting a new Part; got line \"--XyZ junk\\r\\n\"", false},
    {"text after a delimiter that ends empty data", kType,
     "--XyZ\r\nContent-Disposition: form-data; name=x\r\n\r\n--XyZ\tjunk\r\n",
     "multipart: unexpected line in Next(): \"--XyZ\\tjunk\\r\\n\"", false},
};

class ParseMultipartTest : public testing::TestWithParam<Case> {};

TEST_P(ParseMultipartTest, Reads) {
  const Case& c = GetParam();
  auto form = ParseMultipart(c.content_type, c.body);
  // Stops the test when the outcome is of the wrong kind, because the next line reads either the
  // form or the error according to c.ok. The failure message shows what came instead.
  ASSERT_EQ(form.ok(), c.ok) << (form.ok() ? Dump(*form) : form.error().message);
  EXPECT_EQ(c.ok ? Dump(*form) : form.error().message, c.want);
}

INSTANTIATE_TEST_SUITE_P(Bodies, ParseMultipartTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name;
                           // gtest test names must not contain spaces or punctuation, so "no
                           // boundary" becomes no_boundary.
                           for (const char* p = info.param.title; *p; ++p) {
                             // The cast matters because isalnum is undefined for negative values,
                             // which a signed char can hold.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST(MultipartForm, FirstValueAndFiles) {
  std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=thing_id\r\n\r\n7\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=thing_id\r\n\r\n8\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=files; filename=a.jpg\r\n\r\nA\r\n"
      "--XyZ--\r\n";
  auto form = ParseMultipart(kType, body);
  ASSERT_TRUE(form.ok()) << form.error().message;
  // Of the repeated values 7 and 8 the first is returned. A field that is absent gives nullopt,
  // which keeps it distinct from one sent with an empty value.
  EXPECT_EQ(form->Value("thing_id"), "7");
  EXPECT_EQ(form->Value("place_id"), std::nullopt);
  // An assertion and not an expectation, since element 0 of this list is read below.
  ASSERT_EQ(form->Files("files").size(), 1u);
  EXPECT_TRUE(form->Files("other").empty());
  // File data is a view of the body, not a copy.
  std::string_view data = form->Files("files")[0].data;
  // The pointer must lie in the half-open range from body.data() to body.data() + size; a copied
  // "A" would have its own storage outside it.
  EXPECT_GE(data.data(), body.data());
  EXPECT_LT(data.data(), body.data() + body.size());
}

// A body of `parts` text fields, the first of which carries `params` extra parameters.
std::string Body(int parts, int params) {
  // Body(2, 1) yields a part named f0 with the extra parameter p0=v, a part named f1 without
  // extras, and the closing delimiter. The names differ so that each part becomes an entry of its
  // own in the form.
  std::string body;
  for (int i = 0; i < parts; ++i) {
    body += "--XyZ\r\nContent-Disposition: form-data; name=f" + std::to_string(i);
    if (i == 0) {
      for (int p = 0; p < params; ++p) body += "; p" + std::to_string(p) + "=v";
    }
    body += "\r\n\r\nx\r\n";
  }
  return body + "--XyZ--\r\n";
}

// Each limit is probed on both sides. The name parameter counts too: 63 extra ones make 64 and are
// read, 64 extra make 65 and fail the whole form.
TEST(MultipartLimits, AbsurdCountsRefuseTheWholeForm) {
  struct LimitCase {
    const char* title;
    int parts;
    int params;         // beside "name"
    const char* error;  // null: read
  } cases[] = {
      {"100 parts", 100, 0, nullptr},
      {"101 parts", 101, 0, "multipart: too many parts"},
      {"64 parameters", 1, 63, nullptr},
      {"65 parameters", 1, 64, "multipart: too many parameters in a header"},
      {"200,000 parameters", 1, 200000, "multipart: too many parameters in a header"},
  };
  for (const auto& c : cases) {
    const std::string body = Body(c.parts, c.params);
    // The body is built before the clock starts, so the measured time covers parsing alone. A
    // steady clock is used because adjustments of the system time do not move it.
    const auto start = std::chrono::steady_clock::now();
    auto form = ParseMultipart(kType, body);
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.error == nullptr) {
      ASSERT_TRUE(form.ok()) << c.title << ": " << form.error().message;
      // Holds because the part names are distinct; repeated names would share one entry and give a
      // smaller count.
      EXPECT_EQ(form->values.size(), static_cast<std::size_t>(c.parts)) << c.title;
    } else {
      ASSERT_FALSE(form.ok()) << c.title;
      EXPECT_EQ(form.error().message, c.error) << c.title;
    }
    // Linear reading: even the largest of these bodies takes a small fraction of a second.
    EXPECT_LT(took, std::chrono::milliseconds(500)) << c.title;
  }
}

}  // namespace
}  // namespace cubbyhold::http
