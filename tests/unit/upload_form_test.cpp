// The refusal of form texts with a NUL byte before an upload stores anything.

#include <gtest/gtest.h>

#include <string>

#include "internal/api/v1/image/upload.h"

namespace cubbyhold::api::v1::image {
namespace {

TEST(RefuseNul, NamesTheFieldOfATextOrFileNameWithANulByte) {
  // Built by count, since a std::string made from the literal "\0" stops at the first NUL and
  // comes out empty.
  const std::string nul(1, '\0');
  struct Case {
    const char* name;
    http::MultipartForm form;
    const char* error;  // nullptr: accepted
  };
  // The bad value "2\0" and the bad file name both come second in their field, so a check of only
  // the first entry would fail here.
  const Case cases[] = {
      {"clean", {{{"place_id", {"1"}}}, {{"files", {{"a.jpg", "", ""}}}}}, nullptr},
      {"field value",
       {{{"place_id", {"1", "2" + nul}}}, {}},
       "multipart: field place_id contains a NUL byte"},
      {"field name", {{{"place" + nul, {"1"}}}, {}}, "multipart: a field name contains a NUL byte"},
      {"file name",
       {{}, {{"files", {{"a.jpg", "", ""}, {"b" + nul + ".jpg", "", ""}}}}},
       "multipart: the file name in field files contains a NUL byte"},
  };
  for (const auto& c : cases) {
    auto r = RefuseNul(c.form);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok()) << c.name;
    } else {
      // ASSERT leaves the test at once, so error() is not read from a result that succeeded.
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().message, c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace cubbyhold::api::v1::image
