// Documents over real HTTP against the server binary, PostgreSQL and the files on disk: what is
// accepted is stored byte for byte and served sandboxed with the token, a PDF gets a preview of
// its first page, bad input stores nothing, and documents go and come back with the deletions,
// the trash, backup and restore, and are judged by `cubbyhold-admin check`.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <vips/vips8>

#include "internal/models/small_picture.h"
#include "tests/support/files.h"
#include "tests/support/http.h"
#include "tests/support/image_files.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/suite.h"
#include "tests/support/token.h"

namespace cubbyhold {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using testing::Encode;
using testing::HeaderList;
using testing::Response;
using vips::VImage;

// ---- PDFs written out by hand ----

// One page object per size (in points), each drawing a blue square 100 points wide at (10, 10);
// the cross-reference table counts the offsets. extra_objects follow the pages' objects and
// extra_trailer goes into the trailer dictionary.
std::string Pdf(const std::vector<std::pair<int, int>>& pages,
                const std::vector<std::string>& extra_objects = {},
                const std::string& extra_trailer = "") {
  std::vector<std::string> objects;
  std::string kids;
  // Objects 1 and 2 are the catalog and the page tree, so page i is object 3 + 2i and its content
  // stream the one after it: two pages are 3 and 5, drawn by 4 and 6. The first extra object gets
  // number 3 + 2n for n pages.
  const std::size_t first_page = 3;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    kids += std::to_string(first_page + 2 * i) + " 0 R ";
  }
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) +
                    " >>");
  // The closing newline belongs to the stream, so /Length counts 28 bytes and endstream begins on
  // its own line.
  const std::string content = "0 0 1 rg 10 10 100 100 re f\n";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " +
                      std::to_string(pages[i].first) + " " + std::to_string(pages[i].second) +
                      "] /Contents " + std::to_string(first_page + 2 * i + 1) +
                      " 0 R /Resources << >> >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "endstream");
  }
  objects.insert(objects.end(), extra_objects.begin(), extra_objects.end());
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Measured before the object is appended, because the table must point at the first digit of
    // its "N 0 obj" line.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // The count is one above the number of objects: entry 0, the head of the free list, is written
  // here and the loop adds the others in numbering order.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char line[32];
    // An entry must be exactly 20 bytes long, as readers find it by its position: ten digits,
    // space, five digits, space, n, space, newline. Dropping the space before the newline would
    // shift the entries after it.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " +
         extra_trailer + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string Letter() { return Pdf({{612, 792}}); }

// Encrypted with the standard handler (RC4, revision 2) under a user password that is not empty:
// /U matches no password a reader could try without asking, so no page can be read.
std::string EncryptedPdf() {
  // 64 hex digits are the 32 bytes that /O and /U hold. One page fills objects 1 to 4, so the
  // encryption dictionary is object 5, as the trailer says; with a second page that reference
  // would have to be 7.
  const std::string hex32(64, 'a');
  return Pdf({{612, 792}},
             {"<< /Filter /Standard /V 1 /R 2 /O <" + hex32 + "> /U <" + std::string(64, 'b') +
              "> /P -4 >>"},
             "/Encrypt 5 0 R /ID [<0123456789abcdef0123456789abcdef> "
             "<0123456789abcdef0123456789abcdef>]");
}

// A PDF header and then nothing a reader can make a page of.
std::string DamagedPdf() { return "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 9 0 R\nxref\n"; }

VImage Picture() {
  // Adding three constants to a one-band image gives three bands of floating-point values, so they
  // are cast back to 8 bits and marked as sRGB before encoding.
  return (VImage::black(40, 30) + std::vector<double>{200, 30, 60})
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// ---- Multipart bodies ----

constexpr const char* kBoundary = "cubbyhold-documents-9QbT2kx";

struct Upload {
  std::string filename;
  std::string data;
};

struct Form {
  // A vector of pairs keeps the order of the fields and lets a name occur twice, which an upload
  // of two files with two titles needs.
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<Upload> files;
};

// Names and file names are put between the quotes unescaped, so they must hold no quote or line
// break, and no value or file may contain the boundary. The CRLF after a part's data belongs to
// the next delimiter, so the receiver gets exactly file.data. The declared type is the same for
// every file and says nothing about its content.
std::string Body(const Form& form) {
  std::string body;
  for (const auto& [name, value] : form.values) {
    body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
            "\"\r\n\r\n" + value + "\r\n";
  }
  for (const auto& file : form.files) {
    body += std::string("--") + kBoundary +
            "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"" + file.filename +
            "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + file.data + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

class DocumentsTest : public testing::ServerSuite<DocumentsTest> {
 protected:
  static void SetUpTestSuite() {
    // This function hides the base one and so has to call it. VIPS_INIT answers non-zero on
    // failure, and FAIL then returns before the server suite is set up.
    if (VIPS_INIT("documents_test")) FAIL() << "libvips did not start";
    ServerSuite::SetUpTestSuite();
  }

  void SetUp() override {
    ServerSuite::SetUp();
    client_ = std::make_unique<testing::HttpClient>(server_->port(), 60s);
    // Some tests compare StoredFiles with an empty list, so files of an earlier test must go. The
    // directory is made again because the iterator in StoredFiles throws on a path that does not
    // exist.
    fs::remove_all(FilesDir());
    fs::create_directories(FilesDir());
  }

  static fs::path FilesDir() { return server_->public_dir() / "files"; }
  static int Rows() { return std::stoi(One("SELECT count(*) FROM document")); }
  // Every name in the photograph directory, hidden ones and the trash included.
  static std::vector<std::string> StoredFiles() {
    // Sorted because directory iteration has no fixed order and the lists are compared whole.
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(FilesDir())) {
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), FilesDir()).string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  Response Post(const Form& form) {
    // The boundary announced here must be the one Body writes. The status is left to the caller,
    // so uploads that should be refused go through Post too.
    HeaderList headers{testing::Bearer(token_),
                       {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary}};
    return client_->Do("POST", "/api/v1/documents", std::move(headers), Body(form));
  }
  Response Send(const std::string& method, const std::string& target) {
    return client_->Do(method, target, {testing::Bearer(token_)});
  }
  // The documents of one upload, which must answer 200.
  json::array Add(const Form& form) {
    // EXPECT is used because ASSERT cannot return from a function that has a result. After a
    // refusal the array is empty, so callers assert its size before they index it.
    auto r = Post(form);
    EXPECT_EQ(r.status, 200) << r.body;
    if (r.status != 200) return {};
    return testing::Json(r.body).at("documents").as_array();
  }
  json::array List(const std::string& target) {
    auto r = Send("GET", target);
    EXPECT_EQ(r.status, 200) << r.body;
    return testing::Json(r.body).at("documents").as_array();
  }
  static std::string Id(const json::value& document) {
    return std::to_string(document.at("id").as_int64());
  }

  std::unique_ptr<testing::HttpClient> client_;
  std::string token_ = testing::TokenFor("anna");
};

TEST_F(DocumentsTest, AcceptedTypesAreStoredUnchangedAndServedSandboxed) {
  const std::string webp = Encode(Picture(), ".webp");
  struct Case {
    const char* name;
    std::string data;
    const char* title;  // sent as the title field; null: none
    const char* want_title;
    const char* content_type;
    const char* disposition;
    bool preview;
  } cases[] = {
      {"receipt.pdf", Letter(), nullptr, "receipt.pdf", "application/pdf", "inline", true},
      {"notes.txt", "Filter: model 7B\nпаспорт прибора ✓\n", "Model notes", "Model notes",
       "text/plain; charset=utf-8", "attachment", false},
      {"scan.jpg", Encode(Picture(), ".jpg"), nullptr, "scan.jpg", "image/jpeg", "inline", false},
      {"dir/scan.png", Encode(Picture(), ".png"), "  ", "scan.png", "image/png", "inline", false},
      {"card.webp", webp, nullptr, "card.webp", "image/webp", "inline", false},
      {"old.gif", Encode(Picture(), ".gif"), nullptr, "old.gif", "image/gif", "inline", false},
      // The type comes from the bytes, never from the name.
      {"manual.txt", Letter(), nullptr, "manual.txt", "application/pdf", "inline", true},
      {"big.txt", std::string(std::size_t{20} << 20, 'a'), nullptr, "big.txt",
       "text/plain; charset=utf-8", "attachment", false},
  };
  const std::string place = MakePlace("Kitchen");
  const std::string thing = MakeThing(place, "Washing machine");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form form{{{"thing_id", thing}}, {{c.name, c.data}}};
    // Without a title field the file name becomes the title. The blank title of dir/scan.png has
    // the same effect, and the directory is dropped: scan.png.
    if (c.title) form.values.push_back({"title", c.title});
    auto added = Add(form);
    ASSERT_EQ(added.size(), 1u);
    const auto& d = added[0].as_object();
    EXPECT_EQ(d.at("thing_id").as_int64(), std::stoll(thing));
    EXPECT_TRUE(d.at("place_id").is_null());
    EXPECT_EQ(d.at("title").as_string(), c.want_title);
    EXPECT_EQ(d.at("content_type").as_string(), c.content_type);
    // For big.txt this is 20 * 1,048,576 = 20,971,520 bytes, the largest size accepted; the
    // refusal test below sends one byte more.
    EXPECT_EQ(d.at("size").as_int64(), static_cast<int64_t>(c.data.size()));
    EXPECT_EQ(d.at("preview").as_bool(), c.preview);
    EXPECT_TRUE(d.at("preview_problem").is_null());

    auto file = Send("GET", "/api/v1/documents/" + Id(d) + "/file");
    ASSERT_EQ(file.status, 200);
    // Compared as a bool, because EXPECT_EQ would print both bodies on a mismatch, up to 20 MiB
    // each.
    EXPECT_TRUE(file.body == c.data) << "the served bytes differ from the uploaded ones";
    EXPECT_EQ(file.Header("Content-Type"), c.content_type);
    EXPECT_TRUE(file.Header("Content-Disposition").value_or("").starts_with(c.disposition))
        << file.Header("Content-Disposition").value_or("");
    EXPECT_EQ(file.Header("Content-Security-Policy"), "sandbox");
    EXPECT_EQ(file.Header("X-Content-Type-Options"), "nosniff");

    auto preview = Send("GET", "/api/v1/documents/" + Id(d) + "/preview");
    // Pictures and texts have no preview, so the route answers 404 for them; the two PDFs, one of
    // them named manual.txt, have one.
    EXPECT_EQ(preview.status, c.preview ? 200 : 404) << preview.body;
    if (c.preview) {
      EXPECT_EQ(preview.Header("Content-Type"), "image/jpeg");
      EXPECT_EQ(preview.Header("Content-Security-Policy"), "sandbox");
      EXPECT_TRUE(preview.body.starts_with("\xFF\xD8\xFF"));
    }
  }
  EXPECT_EQ(Rows(), static_cast<int>(std::size(cases)));
  // The file name is given in full as UTF-8 too.
  auto r = Add({{{"place_id", place}, {"title", "Чек \"Bosch\".pdf"}}, {{"a.pdf", Letter()}}});
  ASSERT_EQ(r.size(), 1u);
  // The title, not the uploaded name, becomes the file name. In the plain form a letter outside
  // ASCII or a quote turns into one underscore per character, not per byte: the three Cyrillic
  // letters take six bytes but give three underscores.
  EXPECT_EQ(Send("GET", "/api/v1/documents/" + Id(r[0]) + "/file").Header("Content-Disposition"),
            "inline; filename=\"___ _Bosch_.pdf\"; "
            "filename*=UTF-8''%D0%A7%D0%B5%D0%BA%20%22Bosch%22.pdf");
}

TEST_F(DocumentsTest, BadInputIsRefusedWithItsReasonAndStoresNothing) {
  const std::string place = MakePlace("Hall");
  const std::string thing = MakeThing(place, "Boiler");
  // Strings with a NUL are given an explicit length, as a literal without one would end at the
  // first NUL and the binary case would be an empty file. In the text that is not UTF-8, E9
  // announces a three-byte sequence but a space follows.
  struct Case {
    const char* what;
    Form form;
    // The whole message is expected. For the oversized page a point counts as one pixel: 20000 x
    // 20000 is 400 megapixels against the limit of 100.
    const char* error;
  } cases[] = {
      {"binary bytes",
       {{{"thing_id", thing}}, {{"a.pdf", std::string("\x00\x01\x02garbage", 10)}}},
       "document: not an accepted type: a PDF, plain UTF-8 text, or a JPEG, PNG, WebP or GIF "
       "picture"},
      {"text that is not UTF-8",
       {{{"thing_id", thing}}, {{"a.txt", "caf\xE9 au lait"}}},
       "document: not an accepted type: a PDF, plain UTF-8 text, or a JPEG, PNG, WebP or GIF "
       "picture"},
      {"text with a NUL",
       {{{"thing_id", thing}}, {{"a.txt", std::string("a\0b", 3)}}},
       "document: not an accepted type: a PDF, plain UTF-8 text, or a JPEG, PNG, WebP or GIF "
       "picture"},
      {"empty", {{{"thing_id", thing}}, {{"a.txt", ""}}}, "document: the file is empty"},
      {"over 20 MiB",
       {{{"thing_id", thing}}, {{"a.txt", std::string((std::size_t{20} << 20) + 1, 'a')}}},
       "document: a document may take at most 20 MiB"},
      {"unknown thing",
       {{{"thing_id", "999999"}}, {{"a.pdf", Letter()}}},
       "document: there is no thing 999999"},
      {"unknown place",
       {{{"place_id", "999999"}}, {{"a.pdf", Letter()}}},
       "document: there is no place 999999"},
      {"thing and place",
       {{{"thing_id", thing}, {"place_id", place}}, {{"a.pdf", Letter()}}},
       "document: name one thing (thing_id) or one place (place_id)"},
      {"neither",
       {{}, {{"a.pdf", Letter()}}},
       "document: name one thing (thing_id) or one place (place_id)"},
      {"no file", {{{"thing_id", thing}}, {}}, "document: no file was sent (field files)"},
      {"first page over the pixel limit",
       {{{"thing_id", thing}}, {{"a.pdf", Pdf({{20000, 20000}})}}},
       "document: the first page of the PDF would render at 20000x20000 pixels, above the limit "
       "of 100 megapixels"},
      // The good file before it is not stored either.
      {"a good file, then a bad one",
       {{{"thing_id", thing}},
        {{"a.pdf", Letter()}, {"b.bin", std::string("\xFF\xFE\x00\x01", 4)}}},
       "document: not an accepted type: a PDF, plain UTF-8 text, or a JPEG, PNG, WebP or GIF "
       "picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Post and not Add, which would report the expected 400 as a failure.
    auto r = Post(c.form);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, json::serialize(json::object{{"error", c.error}}));
    // Checked after each case, so that the trace names the one that left something behind.
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(StoredFiles(), std::vector<std::string>());
  }
}

// A few hundred damaged bytes on which poppler's repair grows without end: the child that
// renders previews is ended at its memory (or time) limit, the PDF refused, the service unharmed.
TEST_F(DocumentsTest, APdfWhosePreviewRunsAwayIsRefusedAndTheServiceGoesOn) {
  const std::string thing = MakeThing(MakePlace("Loft"), "Lamp");
  // The seed is joined to the five bytes that open a PDF, so that the upload is taken for one and
  // reaches the preview.
  const std::string pdf = "%PDF-" + testing::ReadFile(fs::path(CUBBYHOLD_SOURCE_DIR) /
                                                      "fuzz/seeds/pdf_preview_fuzz/runaway-memory");
  const auto started = std::chrono::steady_clock::now();
  auto r = Post({{{"thing_id", thing}}, {{"a.pdf", pdf}}});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_EQ(r.status, 400);
  // What follows "within" is left open, so the test does not depend on the limits named there.
  EXPECT_TRUE(r.body.starts_with(
      R"({"error":"document: the first page of the PDF cannot be rendered within )"))
      << r.body;
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(StoredFiles(), std::vector<std::string>());
  // The same server still accepts an ordinary PDF. This comes after the two checks for emptiness
  // because it adds a row and files.
  ASSERT_EQ(Add({{{"thing_id", thing}}, {{"b.pdf", Letter()}}}).size(), 1u);
}

TEST_F(DocumentsTest, AnEncryptedOrDamagedPdfIsStoredWithoutAPreviewAndSaysSo) {
  const std::string thing = MakeThing(MakePlace("Cellar"), "Freezer");
  struct Case {
    const char* what;
    std::string pdf;
    const char* problem;
  } cases[] = {
      {"encrypted", EncryptedPdf(), "the PDF is encrypted: it has no preview"},
      {"damaged", DamagedPdf(), "the PDF is damaged: it has no preview"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Add requires 200: a PDF that cannot be read is kept, whereas one that runs away or exceeds
    // the pixel limit is refused.
    auto added = Add({{{"thing_id", thing}}, {{"warranty.pdf", c.pdf}}});
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].at("content_type").as_string(), "application/pdf");
    EXPECT_FALSE(added[0].at("preview").as_bool());
    // Comparing JSON values makes a null a plain mismatch, where as_string would throw.
    EXPECT_EQ(added[0].at("preview_problem"), json::value(c.problem));
    EXPECT_EQ(Send("GET", "/api/v1/documents/" + Id(added[0]) + "/file").body, c.pdf);
    auto preview = Send("GET", "/api/v1/documents/" + Id(added[0]) + "/preview");
    EXPECT_EQ(preview.status, 404);
    EXPECT_EQ(preview.body,
              "{\"error\":\"document: the document " + Id(added[0]) + " has no preview\"}");
  }
}

TEST_F(DocumentsTest, ThePreviewIsTheFirstPageOnlyScaledToItsSide) {
  const std::string thing = MakeThing(MakePlace("Garage"), "Drill");
  struct Case {
    const char* what;
    std::string pdf;
    // The preview's width divided by this gives the pixels per point used below.
    int page_width;  // in points
    // The longer side is brought down to 640 pixels and a smaller page is not enlarged. Letter:
    // 640 / 792 = 0.808, and 612 * 0.808 is about 494.5, hence the tolerance of 1. Landscape A4:
    // 640 / 842 = 0.760, and 595 * 0.760 is about 452.
    int width, height;
  } cases[] = {
      // A second page far beyond the pixel limit is never read.
      {"small first page, huge second", Pdf({{200, 100}, {30000, 30000}}), 200, 200, 100},
      {"letter", Letter(), 612, 494, 640},
      {"landscape A4", Pdf({{842, 595}}), 842, 640, 452},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto added = Add({{{"thing_id", thing}}, {{"m.pdf", c.pdf}}});
    ASSERT_EQ(added.size(), 1u);
    ASSERT_TRUE(added[0].at("preview").as_bool());
    auto preview = Send("GET", "/api/v1/documents/" + Id(added[0]) + "/preview");
    ASSERT_EQ(preview.status, 200);
    // libvips reads the buffer in place and decodes on demand, so preview has to outlive image.
    VImage image = VImage::new_from_buffer(preview.body, "");
    EXPECT_NEAR(image.width(), c.width, 1);
    EXPECT_NEAR(image.height(), c.height, 1);
    // The middle of the blue square, 60 points from the bottom left, and white beside it.
    const double scale = image.width() / static_cast<double>(c.page_width);
    // PDF counts upwards from the bottom left and the picture downwards from the top left, so y is
    // subtracted from the height. The square spans 10 to 110 points, with its middle at 60: for
    // Letter, 60 * 494 / 612 gives 48, the point (48, 592) in a preview of 494 by 640.
    const auto inside =
        image.getpoint(static_cast<int>(60 * scale), image.height() - static_cast<int>(60 * scale));
    // The bounds are loose because JPEG does not keep pure blue (0, 0, 255) exactly.
    EXPECT_LT(inside[0], 60);
    EXPECT_GT(inside[2], 190);
    // Near the top right corner, clear of the square even on the 200 by 100 page, where the square
    // runs past the top edge but ends at 110 points across.
    const auto outside = image.getpoint(image.width() - 3, 3);
    EXPECT_GT(outside[0], 240);
  }
}

TEST_F(DocumentsTest, ListsDeletionAndNothingServedWithoutTheToken) {
  const std::string place = MakePlace("Office");
  const std::string thing = MakeThing(place, "Printer");
  // Titles and files are paired by position: m.pdf becomes Manual and r.txt becomes Receipt.
  auto on_thing = Add({{{"thing_id", thing}, {"title", "Manual"}, {"title", "Receipt"}},
                       {{"m.pdf", Letter()}, {"r.txt", "paid"}}});
  auto on_place = Add({{{"place_id", place}}, {{"lease.pdf", Letter()}}});
  ASSERT_EQ(on_thing.size(), 2u);
  ASSERT_EQ(on_place.size(), 1u);
  auto titles = [](const json::array& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.emplace_back(d.at("title").as_string());
    return out;
  };
  EXPECT_EQ(titles(List("/api/v1/documents/thing/" + thing)),
            (std::vector<std::string>{"Manual", "Receipt"}));
  // The thing stands in this place, yet its documents are not listed with the place's own.
  EXPECT_EQ(titles(List("/api/v1/documents/place/" + place)),
            (std::vector<std::string>{"lease.pdf"}));
  // List also requires 200, so an unknown thing gives an empty list and not an error.
  EXPECT_TRUE(List("/api/v1/documents/thing/999999").empty());

  // Stored under hidden names the public files never serve, and nothing without a token.
  const std::string file = One("SELECT file FROM document WHERE id = $1", {Id(on_thing[0])});
  EXPECT_TRUE(file.starts_with("/files/.document-")) << file;
  // The leading slash is cut off because joining an absolute path with operator/ would discard
  // public_dir().
  EXPECT_EQ(testing::ReadFile(server_->public_dir() / file.substr(1)), Letter());
  EXPECT_EQ(client_->Get(file).status, 404);
  EXPECT_EQ(client_->Get(models::SmallPictureName(file)).status, 404);
  for (const std::string& target :
       {"/api/v1/documents/" + Id(on_thing[0]) + "/file",
        "/api/v1/documents/" + Id(on_thing[0]) + "/preview", "/api/v1/documents/thing/" + thing}) {
    EXPECT_EQ(client_->Get(target).status, 403) << target;
  }

  // The row goes, then the file and its preview.
  auto deleted = Send("DELETE", "/api/v1/documents/" + Id(on_thing[0]));
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, "{}");
  // Looked up on disk, since the public address answered 404 even while the files existed.
  EXPECT_FALSE(fs::exists(server_->public_dir() / file.substr(1)));
  EXPECT_FALSE(fs::exists(server_->public_dir() / models::SmallPictureName(file).substr(1)));
  EXPECT_EQ(titles(List("/api/v1/documents/thing/" + thing)),
            (std::vector<std::string>{"Receipt"}));
  auto again = Send("DELETE", "/api/v1/documents/" + Id(on_thing[0]));
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.body, "{\"error\":\"document: there is no document " + Id(on_thing[0]) + "\"}");
  EXPECT_EQ(Send("GET", "/api/v1/documents/" + Id(on_thing[0]) + "/file").status, 404);
}

TEST_F(DocumentsTest, DeletionsTakeDocumentsToTheTrashAndRestoreBringsThemBack) {
  struct Case {
    const char* kind;
  } cases[] = {{"thing"}, {"place"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // SetUp runs once for the whole test, so the second round has to clear the tables and the
    // directory itself.
    testing::EmptyTables(*db_);
    fs::remove_all(FilesDir());
    fs::create_directories(FilesDir());
    const std::string place = MakePlace("Shed");
    const std::string thing = MakeThing(place, "Mower");
    auto of_thing = Add({{{"thing_id", thing}}, {{"manual.pdf", Letter()}}});
    auto of_place = Add({{{"place_id", place}}, {{"plan.txt", "shelves"}}});
    ASSERT_EQ(of_thing.size(), 1u);
    ASSERT_EQ(of_place.size(), 1u);
    // A row cast to text holds all its columns, so the comparison after the restore covers ids and
    // file names too.
    const auto before = db_->Sql("SELECT d::text FROM document d ORDER BY id");
    const auto files_before = StoredFiles();
    // Cuts off "/files/", seven characters, to match the relative names from StoredFiles.
    const std::string place_file =
        One("SELECT file FROM document WHERE id = $1", {Id(of_place[0])}).substr(7);

    const bool place_kind = std::string(c.kind) == "place";
    auto deleted =
        Send("DELETE", place_kind ? "/api/v1/places/" + place : "/api/v1/things/" + thing);
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    // The thing stands in the place, so deleting the place takes both rows, while deleting the
    // thing leaves the place's document.
    EXPECT_EQ(Rows(), place_kind ? 0 : 1);
    EXPECT_EQ(Send("GET", "/api/v1/documents/" + Id(of_thing[0]) + "/file").status, 404);
    for (const auto& name : StoredFiles()) {
      if (name.find(".document-") == std::string::npos) continue;
      // When the thing is deleted, one name may stay outside the trash: the place's document is a
      // text and has no preview beside it.
      EXPECT_TRUE(name.starts_with(".trash/") || (!place_kind && name == place_file)) << name;
    }

    auto trash = testing::Json(Send("GET", "/api/v1/trash").body).at("trash").as_array();
    ASSERT_FALSE(trash.empty());
    // The first record listed is restored; the comparisons below hold only if it is the deletion
    // just made.
    const std::string record = std::to_string(trash.front().at("id").as_int64());
    auto restored = Send("POST", "/api/v1/trash/" + record + "/restore");
    ASSERT_EQ(restored.status, 200) << restored.body;
    EXPECT_EQ(db_->Sql("SELECT d::text FROM document d ORDER BY id"), before);
    // StoredFiles walks .trash as well, so equal lists mean the files are back under their old
    // names and none is left there.
    EXPECT_EQ(StoredFiles(), files_before);
    EXPECT_EQ(Send("GET", "/api/v1/documents/" + Id(of_thing[0]) + "/file").body, Letter());
    EXPECT_EQ(Send("GET", "/api/v1/documents/" + Id(of_thing[0]) + "/preview").status, 200);
  }
}

// With TRASH_DAYS 0 a deletion removes the documents' files at once.
class DocumentsWithoutTrashTest : public testing::ServerSuite<DocumentsWithoutTrashTest> {
 public:
  static void Configure(testing::ServerConfig& config) { config.settings["TRASH_DAYS"] = "0"; }
};

TEST_F(DocumentsWithoutTrashTest, DeletingAPlaceRemovesItsAndItsThingsDocumentsWithTheirFiles) {
  // No capture is needed because db_ is static. A null comes back as the text NULL.
  auto one = [](const std::string& sql, std::vector<testing::SqlValue> params = {}) {
    return db_->Sql(sql, std::move(params)).at(0).at(0).value_or("NULL");
  };
  const std::string place = one("INSERT INTO place (title) VALUES ('Attic') RETURNING id");
  // The link takes the new id from RETURNING, since the thing is not yet visible in its table
  // within the same statement. PostgreSQL runs the second insert although the outer query does not
  // read it.
  const std::string thing = one(
      "WITH t AS (INSERT INTO thing (title, description) VALUES ('Fan', '') RETURNING id), "
      "l AS (INSERT INTO place_thing (thing_id, place_id) SELECT id, $1 FROM t) SELECT id FROM t",
      {place});
  testing::HttpClient client(server_->port(), 60s);
  const std::string token = testing::TokenFor("anna");
  const fs::path files = server_->public_dir() / "files";
  for (const auto& [field, id] : {std::pair{"thing_id", thing}, std::pair{"place_id", place}}) {
    Form form{{{field, id}}, {{"a.pdf", Letter()}}};
    auto r =
        client.Do("POST", "/api/v1/documents",
                  {testing::Bearer(token),
                   {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary}},
                  Body(form));
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // The walk enters subdirectories, so files merely moved to a trash directory would be counted
  // too. Previews count because their names begin the same way.
  auto documents = [&] {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(files)) {
      n += e.path().filename().string().starts_with(".document-");
    }
    return n;
  };
  EXPECT_EQ(documents(), 4);  // two PDFs, two previews
  auto r = client.Do("DELETE", "/api/v1/places/" + place, {testing::Bearer(token)});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(one("SELECT count(*) FROM document"), "0");
  EXPECT_EQ(documents(), 0);
}

// ---- Backup, restore and the check, through the admin command ----

TEST_F(DocumentsTest, BackupAndRestoreCarryDocumentsTheirFilesAndPreviews) {
  const std::string place = MakePlace("Laundry");
  const std::string thing = MakeThing(place, "Washing machine");
  // One document has a preview and one has none; the damaged PDF below adds a row with a preview
  // problem to the comparison.
  auto added = Add({{{"thing_id", thing}}, {{"manual.pdf", Letter()}, {"serial.txt", "WM-1234"}}});
  ASSERT_EQ(added.size(), 2u);
  ASSERT_EQ(Add({{{"place_id", place}}, {{"broken.pdf", DamagedPdf()}}}).size(), 1u);

  // The process id keeps test processes running at the same time from sharing an archive.
  const fs::path archive =
      fs::temp_directory_path() / ("documents-" + std::to_string(getpid()) + ".tar.zst");
  auto made = testing::RunAdmin(db_->settings(), {"-public", server_->public_dir().string(),
                                                  "backup", "--output", archive.string()});
  ASSERT_EQ(made.status, 0) << made.stderr_text;

  auto target = testing::CreateScratchDatabase();
  // Started before the restore because its public directory is where the files go; the same
  // process then serves them without a restart. target is declared first and so outlives the
  // server that uses it.
  testing::ServerProcess restored_server(testing::DefaultConfig(target->settings()));
  auto restored = testing::RunAdmin(
      target->settings(),
      {"-public", restored_server.public_dir().string(), "restore", archive.string()});
  // Removed before the assertion, which would leave the function after a failed restore.
  fs::remove(archive);
  ASSERT_EQ(restored.status, 0) << restored.stderr_text;
  EXPECT_EQ(target->Sql("SELECT d::text FROM document d ORDER BY id"),
            db_->Sql("SELECT d::text FROM document d ORDER BY id"));

  testing::HttpClient http(restored_server.port(), 60s);
  // The text has no preview, so both servers must give the same 404. Its message names the
  // document's id, so equal bodies also need the ids to survive the restore.
  for (const auto& d : added) {
    for (const char* part : {"/file", "/preview"}) {
      const std::string target_path = "/api/v1/documents/" + Id(d) + part;
      auto original = Send("GET", target_path);
      auto copy = http.Do("GET", target_path, {testing::Bearer(token_)});
      EXPECT_EQ(copy.status, original.status) << target_path;
      EXPECT_TRUE(copy.body == original.body) << target_path;
    }
  }
}

TEST_F(DocumentsTest, CheckListsOrphanDocumentFilesAndRowsWithoutFilesAndRepairsThem) {
  const std::string thing = MakeThing(MakePlace("Porch"), "Bike");
  auto added = Add({{{"thing_id", thing}}, {{"a.pdf", Letter()}, {"b.txt", "kept"}}});
  ASSERT_EQ(added.size(), 2u);
  const std::string gone = One("SELECT file FROM document WHERE id = $1", {Id(added[1])});
  // Deleted behind the server's back, so that the row of b.txt stays without its file.
  fs::remove(server_->public_dir() / gone.substr(1));
  const std::string orphan = "/files/.document-2020-01-01-00-00-00_orphan0000.pdf";
  // The temporary stream is closed at the end of the statement, so the bytes are on disk before
  // the check runs.
  std::ofstream(server_->public_dir() / orphan.substr(1)) << "%PDF-1.4 left behind";
  std::ofstream(server_->public_dir() / models::SmallPictureName(orphan).substr(1)) << "jpeg";

  // With -min-age 0 the files written a moment ago are reported as well.
  const std::vector<std::string> check = {"-public", server_->public_dir().string(), "check",
                                          "-min-age", "0"};
  auto listed = testing::RunAdmin(db_->settings(), check);
  EXPECT_EQ(listed.status, 3) << listed.stderr_text;
  // The order is part of the expectation: orphan files first, the preview ahead of its document,
  // then rows whose file is missing.
  EXPECT_EQ(listed.stdout_text,
            "orphan document file " + models::SmallPictureName(orphan) + "\norphan document file " +
                orphan + "\nmissing document file " + gone + " of document " + Id(added[1]) + "\n");

  auto repair = check;
  // Position 3 is just behind the word check, so the option follows the command it belongs to.
  repair.insert(repair.begin() + 3, "--repair");
  auto repaired = testing::RunAdmin(db_->settings(), repair);
  // The repairing run still answers 3, as it found something; the plain check after it answers 0.
  EXPECT_EQ(repaired.status, 3) << repaired.stderr_text;
  EXPECT_FALSE(fs::exists(server_->public_dir() / orphan.substr(1)));
  // The row without a file is gone, and the intact document stays.
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(Send("GET", "/api/v1/documents/" + Id(added[0]) + "/file").body, Letter());
  auto clean = testing::RunAdmin(db_->settings(), check);
  EXPECT_EQ(clean.status, 0) << clean.stdout_text;
}

}  // namespace
}  // namespace cubbyhold
