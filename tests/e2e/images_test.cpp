/*
 * Runs a live server process against a scratch PostgreSQL database and checks how photographs are
 * uploaded, listed, served and deleted over HTTP. Synthetic pictures or hand-built headers go into
 * a Form, Body turns it into multipart text, and the fixture's Post sends it. The tests then
 * compare the answer with what the listing routes, the files directory and the image tables show.
 * Database, server and token are shared by the whole suite, so rows and files pile up from test to
 * test; tests therefore make their own places and things and compare against snapshots taken just
 * before a request.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <vips/vips8>

#include "internal/models/small_picture.h"
#include "tests/support/http.h"
#include "tests/support/image_files.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/token.h"

namespace cubbyhold {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testing::Encode;
using testing::HeaderList;
using testing::Response;
using vips::VImage;

// ---- Photographs made for the tests ----

// Blocks of colour 50 pixels wide: structure for the resampler, yet small when compressed, so
// the large fixtures stay below the request body limit.
VImage Pattern(int width, int height, bool alpha) {
  // xyz gives an image whose two bands hold each pixel's own x and y. Dividing by 50 and casting
  // to int drops the fraction, so all pixels of a block share one number: x = 120 gives bx = 2 and
  // a first band of 2 * 37 = 74.
  VImage xy = VImage::xyz(width, height);
  VImage bx = (xy[0] / 50).cast(VIPS_FORMAT_INT);
  VImage by = (xy[1] / 50).cast(VIPS_FORMAT_INT);
  VImage image =
      ((bx * 37) % 256).bandjoin((by * 53) % 256).bandjoin(VImage::black(width, height) + 128);
  // The block parity is 0 or 1, so alpha alternates between 100 and 255 like a chessboard. It
  // never reaches 0, which keeps colour in play everywhere while still giving the scaler real
  // transparency to handle.
  if (alpha) image = image.bandjoin(((bx + by) % 2) * 155 + 100);
  // The bands come from coordinate arithmetic in a wider type, so they are brought down to 8 bits
  // and tagged as sRGB explicitly before a saver sees them.
  return image.cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::string Jpeg(int w, int h) { return Encode(Pattern(w, h, false), ".jpg"); }
std::string Png(int w, int h) { return Encode(Pattern(w, h, true), ".png"); }
std::string Gif(int w, int h) { return Encode(Pattern(w, h, false), ".gif"); }
std::string Tiff(int w, int h) { return Encode(Pattern(w, h, false), ".tif"); }
// vips writes BMP only through its ImageMagick module.
std::string Bmp(int w, int h) {
  // The blob owns the encoded bytes and vips_blob_get only lends a pointer into it. The bytes must
  // be copied into the string before the unref below, which may free them.
  VipsBlob* blob = Pattern(w, h, false).magicksave_buffer(VImage::option()->set("format", "bmp"));
  size_t size = 0;
  const void* data = vips_blob_get(blob, &size);
  std::string out(static_cast<const char*>(data), size);
  vips_area_unref(VIPS_AREA(blob));
  return out;
}

// The format of stored bytes, by their magic numbers.
std::string FormatOf(const std::string& bytes) {
  // Taking a string_view lets a magic number contain a NUL byte, provided the caller passes its
  // length.
  auto starts = [&](std::string_view magic) { return bytes.starts_with(magic); };
  if (starts("\xFF\xD8\xFF")) return "jpeg";
  if (starts("\x89PNG\r\n\x1A\n")) return "png";
  if (starts("GIF8")) return "gif";
  if (starts("BM")) return "bmp";
  // TIFF has a little-endian and a big-endian signature. The explicit length 4 matters: built from
  // a plain literal, the views would end at the NUL, leaving "II*" and just "MM".
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return "tiff";
  return "unknown";
}

// Reads the dimensions through vips, which picks the loader from the bytes themselves. The buffer
// is borrowed, so it has to outlive the image; only two integers leave this function.
std::pair<int, int> SizeOf(const std::string& bytes) {
  VImage image = VImage::new_from_buffer(bytes.data(), bytes.size(), "");
  return {image.width(), image.height()};
}

// The small picture's size: 320 on the longer side, the other rounded, at least 1.
std::pair<int, int> SmallSize(int w, int h) {
  // Worked sizes: 1000 x 750 gives 320 * 750 / 1000 = 240, so 320 x 240. For 1000 x 3 the result
  // 0.96 rounds to 1, and for 1000 x 1 the result 0.32 rounds to 0 and is raised to 1. The 320.0
  // keeps the division in floating point.
  auto other = [](int side, int longer) {
    return std::max(1, static_cast<int>(std::lround(320.0 * side / longer)));
  };
  // A square takes the first branch and comes out as 320 x 320.
  return w >= h ? std::make_pair(320, other(h, w)) : std::make_pair(other(w, h), 320);
}

// ---- Headers that declare far more than they hold ----

void PutBig32(std::string& s, size_t at, uint32_t v) {
  // Overwrites four bytes in place, highest first, so s must already reach at + 4. For example
  // 100000 is written as 00 01 86 A0. PNG stores its integers this way round.
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
// Gives the lowest `bytes` bytes of v, lowest first, as GIF and TIFF "II" files store them:
// Little(9, 2) is 09 00. Higher bytes are dropped, so v must fit the width asked for.
std::string Little(uint32_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
  return out;
}

// The CRC-32 that PNG chunks carry, worked out bit by bit with the reflected polynomial: it starts
// from all ones and is inverted at the end. Bytes are read as unsigned so that values from 0x80 up
// are not sign-extended into the register.
uint32_t Crc32(std::string_view data) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

// A real PNG of 16 x 16 whose header is rewritten: size, depth, colour type, interlacing.
std::string PngDeclaring(uint32_t w, uint32_t h, int depth = 8, int colour = 2, int interlace = 0) {
  // The offsets follow from the PNG layout: 8 bytes of signature, 4 of chunk length and 4 of chunk
  // type put the header fields at 16, with width first, then height at 20. The pixel data still
  // belongs to the 16 x 16 picture.
  std::string png = Encode(Pattern(16, 16, false), ".png");
  PutBig32(png, 16, w);
  PutBig32(png, 20, h);
  png[24] = static_cast<char>(depth);
  png[25] = static_cast<char>(colour);
  png[28] = static_cast<char>(interlace);
  // The checksum covers the chunk type and its 13 bytes of data, hence 17 bytes from offset 12. It
  // has to be computed after the fields are changed; with the old value the file could be refused
  // as damaged, and the size limits would not be what is tested.
  PutBig32(png, 29, Crc32(std::string_view(png).substr(12, 17)));
  return png;
}

// A real JPEG of 16 x 16 whose frame header declares w x h.
std::string JpegDeclaring(uint16_t w, uint16_t h, bool progressive) {
  // A real encoder writes the file so that everything except the declared size is well formed. The
  // interlace option chooses between a progressive and a baseline frame, which the loop below
  // meets as different markers.
  VipsBlob* blob =
      Pattern(16, 16, false).jpegsave_buffer(VImage::option()->set("interlace", progressive));
  size_t size = 0;
  const void* data = vips_blob_get(blob, &size);
  std::string jpeg(static_cast<const char*>(data), size);
  vips_area_unref(VIPS_AREA(blob));
  // Walks the marker segments, starting behind the two-byte start marker. A segment is FF, a
  // marker byte, and a big-endian length that counts itself but not the marker, so the next one
  // begins at pos + 2 + length.
  for (size_t pos = 2; pos + 4 < jpeg.size();) {
    const auto marker = static_cast<unsigned char>(jpeg[pos + 1]);
    // The casts to unsigned char keep length bytes of 0x80 and above from turning negative when
    // they are widened and joined.
    const size_t length =
        static_cast<unsigned char>(jpeg[pos + 2]) << 8 | static_cast<unsigned char>(jpeg[pos + 3]);
    // C0 opens a baseline frame and C2 a progressive one. Behind the length comes one byte of
    // sample precision, then the height and only then the width, which is why h is written first.
    if (marker == 0xC0 || marker == 0xC2) {
      jpeg[pos + 5] = static_cast<char>(h >> 8);
      jpeg[pos + 6] = static_cast<char>(h);
      jpeg[pos + 7] = static_cast<char>(w >> 8);
      jpeg[pos + 8] = static_cast<char>(w);
      return jpeg;
    }
    pos += 2 + length;
  }
  // Marks the calling test as failed without throwing, so the unchanged file is still returned.
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

// A GIF of two colours: a canvas and one frame placed on it, with a few bytes of pixels.
std::string GifDeclaring(uint16_t cw, uint16_t ch, uint16_t left, uint16_t top, uint16_t fw,
                         uint16_t fh) {
  // Signature, canvas size, then a flag byte that announces a global table of two colours. The
  // string is given its length because it contains NUL bytes, which would otherwise end it early.
  std::string gif = "GIF89a" + Little(cw, 2) + Little(ch, 2) + std::string("\x80\0\0", 3);
  gif += std::string("\0\0\0\xFF\xFF\xFF", 6);
  // The image descriptor: position and size of the frame on the canvas, with no local colour
  // table. Canvas and frame sizes are independent here, so a test can make either one huge on its
  // own.
  gif += ',' + Little(left, 2) + Little(top, 2) + Little(fw, 2) + Little(fh, 2) + '\0';
  // The code size, one data block of two bytes, its terminator and the closing ';' of the file.
  // The length 6 keeps the NUL inside.
  gif += std::string("\x02\x02\x4C\x01\0;", 6);
  return gif;
}

// An uncompressed grey TIFF that declares w x h in one strip and holds 16 bytes.
std::string TiffDeclaring(uint32_t w, uint32_t h) {
  // Where the strip starts: 8 bytes of file header, 2 for the entry count, nine entries of 12
  // bytes, and 4 for the offset of the next directory, 122 in all. Adding an entry means changing
  // the 9 here, the count below, and the offsets used by the two-page test case.
  const uint32_t data_at = 8 + 2 + 9 * 12 + 4;
  std::string tiff = std::string("II*\0", 4) + Little(8, 4) + Little(9, 2);
  // An entry is tag, type, a count of 1 and the value in place. Types 3 and 4 are 16 and 32 bits
  // wide; as the file is little-endian, a 16-bit value padded to four bytes still reads correctly.
  // Tags have to be added in ascending order, as TIFF requires.
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    tiff += Little(tag, 2) + Little(type, 2) + Little(1, 4) + Little(value, 4);
  };
  entry(256, 4, w);
  entry(257, 4, h);
  entry(258, 3, 8);
  entry(259, 3, 1);
  entry(262, 3, 1);
  entry(273, 4, data_at);
  entry(277, 3, 1);
  // All h rows are declared as one strip, while the next entry admits to 16 bytes of data. The
  // claim and the content differ as widely as the caller likes.
  entry(278, 4, h);
  entry(279, 4, 16);
  // Offset 0 says that no further directory follows. The two-page test case replaces just these
  // four bytes to link a second page.
  tiff += Little(0, 4) + std::string(16, '\0');
  return tiff;
}

// A valid file cut in half.
std::string Truncated(std::string data) { return data.substr(0, data.size() / 2); }

// ---- Multipart bodies, written out by hand ----

constexpr const char* kBoundary = "cubbyhold-test-7MA4YWxkTrZu0gW";

// One file part of a form. The filename decides the extension and format under which the server
// stores the photograph, whatever the content type says.
struct Upload {
  std::string filename;
  std::string data;
  std::string content_type = "application/octet-stream";
};

// Field order and repeated names are kept, which a map would lose; one test relies on sending
// thing_id twice.
struct Form {
  std::vector<std::pair<std::string, std::string>> values;  // text fields, in order
  std::vector<Upload> files;                                // parts named "files", in order
};

// Writes the text fields first and then the files, each part opened by the boundary line. Names,
// values and filenames go in as they are, so they must not contain quotes or line breaks that
// would end a header early. With no files, only the fields and the closing boundary remain.
std::string Body(const Form& form) {
  std::string body;
  for (const auto& [name, value] : form.values) {
    body += std::string("--") + kBoundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
    body += value + "\r\n";
  }
  for (const auto& file : form.files) {
    body += std::string("--") + kBoundary + "\r\n";
    body +=
        "Content-Disposition: form-data; name=\"files\"; filename=\"" + file.filename + "\"\r\n";
    body += "Content-Type: " + file.content_type + "\r\n\r\n";
    body += file.data + "\r\n";
  }
  body += std::string("--") + kBoundary + "--\r\n";
  return body;
}

// Copies a JSON string into a std::string. The value must be a string; a null or a number is an
// error here, not an empty text.
std::string Text(const json::value& v) { return std::string(v.as_string()); }

// Holds what the tests share. The static members live for the whole suite because starting a
// database and a server is slow, while the HTTP client is renewed for each test.
class ImagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // vips must be started before the first picture is made. FAIL returns at once, so the rest of
    // the setup does not run without it.
    if (VIPS_INIT("images_test")) FAIL() << "libvips did not start";
    // The order matters: the server's configuration needs the database settings, and FilesDir
    // below needs the server. The raw pointers are owned by the suite and freed in
    // TearDownTestSuite.
    db_ = testing::CreateScratchDatabase().release();
    server_ = new testing::ServerProcess(testing::DefaultConfig(db_->settings()));
    token_ = new std::string(testing::TokenFor("images-tester"));
    // Uploads are refused while the disk is nearly full; the tests should not depend on how
    // full the machine's disk is, so, where it may, the suite gives the photographs a file
    // system of their own.
    own_disk_ = mount("cubbyhold-images", FilesDir().c_str(), "tmpfs", 0, "size=2g") == 0;
  }
  static void TearDownTestSuite() {
    // Unmounts only what the setup mounted, and does so while server_ still exists, since FilesDir
    // asks it for the path. The server is deleted before the database it is connected to.
    if (own_disk_) umount(FilesDir().c_str());
    delete token_;
    delete server_;
    delete db_;
  }

  void SetUp() override { http_ = std::make_unique<testing::HttpClient>(server_->port()); }

  // Inserts a place directly into the database, under a parent if one is given, and returns its
  // new id. Going round the API keeps these tests independent of the routes that create places.
  static int64_t NewPlace(std::optional<int64_t> parent = std::nullopt) {
    testing::SqlValue parent_text;
    if (parent) parent_text = std::to_string(*parent);
    return std::stoll(db_->One("INSERT INTO place (title, parent_id) VALUES ('p', $1) RETURNING id",
                               {parent_text}));
  }
  // Creates a thing and links it to a place. The link matters to the tests, because the listing of
  // a place also shows the photographs of things inside it.
  static int64_t NewThing(int64_t place) {
    auto id = db_->One("INSERT INTO thing (title, description) VALUES ('t', '') RETURNING id");
    db_->Sql("INSERT INTO place_thing (place_id, thing_id) VALUES ($1, $2)",
             {std::to_string(place), id});
    return std::stoll(id);
  }
  // Counts both image tables together, so a stray row in either one shows up as a difference
  // between two calls.
  static int64_t ImageRows() {
    return std::stoll(
        db_->One("SELECT (SELECT count(*) FROM place_image) + (SELECT count(*) FROM thing_image)"));
  }

  // Sends the form with the suite's token. The boundary named in the header has to be the one Body
  // writes, or the server could not split the parts.
  Response Post(const Form& form) {
    HeaderList headers{testing::Bearer(*token_),
                       {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary}};
    return http_->Do("POST", "/api/v1/images", std::move(headers), Body(form));
  }
  // Adds the token to whatever headers the caller passes. A test that wants a request without it
  // calls http_->Get directly.
  Response Get(const std::string& target, HeaderList headers = {}) {
    headers.push_back(testing::Bearer(*token_));
    return http_->Get(target, std::move(headers));
  }
  Response Delete(const std::string& target) {
    HeaderList headers{testing::Bearer(*token_)};
    return http_->Do("DELETE", target, std::move(headers));
  }
  // The "images" list of a listing route, which must answer 200.
  json::array List(const std::string& target, HeaderList headers = {}) {
    // The status check is an EXPECT because gtest's ASSERT macros work only in functions returning
    // void. After a wrong status the body is still parsed, so a missing "images" ends the test
    // with an exception.
    Response r = Get(target, std::move(headers));
    EXPECT_EQ(r.status, 200) << target << ": " << r.body;
    return testing::Json(r.body).as_object().at("images").as_array();
  }

  static fs::path FilesDir() { return server_->public_dir() / "files"; }
  // Names carry the "/files/" prefix so that they can be compared directly with the "image" values
  // of the API and appended to the public directory.
  static std::set<std::string> StoredFiles() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(FilesDir())) {
      names.insert("/files/" + entry.path().filename().string());
    }
    return names;
  }
  // Takes a name as the API gives it, prefix included. A file that cannot be opened yields an
  // empty string, which FormatOf then reports as "unknown". Binary mode keeps the bytes as they
  // are.
  static std::string ReadStored(const std::string& name) {
    std::ifstream in(server_->public_dir().string() + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  static testing::ScratchDatabase* db_;
  static testing::ServerProcess* server_;
  // True only if the suite's own tmpfs was mounted; without the right to mount, the tests use the
  // machine's disk.
  static bool own_disk_;
  static std::string* token_;
  std::unique_ptr<testing::HttpClient> http_;
};

testing::ScratchDatabase* ImagesTest::db_ = nullptr;
testing::ServerProcess* ImagesTest::server_ = nullptr;
bool ImagesTest::own_disk_ = false;
std::string* ImagesTest::token_ = nullptr;

// Makes text match literally inside a regular expression by putting a backslash before each
// special character. In the replacement, $& stands for the matched character, so ".jpg" becomes
// "\.jpg" and its dot no longer matches just anything.
std::string Escaped(const std::string& text) {
  static const std::regex kSpecial(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, kSpecial, R"(\$&)");
}

std::chrono::system_clock::time_point ParseStamp(const std::string& name) {
  std::tm tm{};
  // The stamp, such as 2024-05-06-07-08-09, is 19 characters long and follows the "/files/" prefix
  // directly.
  std::istringstream in(name.substr(std::string("/files/").size(), 19));
  in >> std::get_time(&tm, "%Y-%m-%d-%H-%M-%S");
  // timegm reads the fields as UTC. mktime would apply the machine's own zone and shift the result
  // wherever that is not UTC.
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

TEST_F(ImagesTest, StoresEachFormatScaledUnderItsNameAndExtension) {
  struct Case {
    const char* what;
    Upload upload;
    const char* extension;
    const char* format;
    int width, height;
  };
  // The expected sizes fit the picture into 1000 x 800 with its proportions kept, enlarging if
  // needed. 4000 x 3000 is scaled by min(0.25, 0.267) to 1000 x 750; 500 x 500 by min(2, 1.6) to
  // 800 x 800; 1001 x 3 gives a height of 2.997, rounded to 3; 3000 x 1 gives 0.33, held at 1.
  const Case cases[] = {
      {"landscape JPEG shrinks to 1000 wide",
       {"photo.jpg", Jpeg(4000, 3000)},
       ".jpg",
       "jpeg",
       1000,
       750},
      {"portrait PNG with alpha shrinks to 800 high",
       {"tall.png", Png(3000, 4000)},
       ".png",
       "png",
       600,
       800},
      {"small square GIF grows to 800 high", {"small.gif", Gif(500, 500)}, ".gif", "gif", 800, 800},
      {"thin BMP keeps its rounded height", {"strip.bmp", Bmp(1001, 3)}, ".bmp", "bmp", 1000, 3},
      {"one-pixel-high TIFF never reaches 0", {"line.tif", Tiff(3000, 1)}, ".tif", "tiff", 1000, 1},
      {"upper-case extension of the last path element, kept",
       {"holiday.v2/dir/SHOUT.PNG", Png(400, 300)},
       ".PNG",
       "png",
       1000,
       750},
      {"a PNG named .jpg is stored as JPEG",
       {"really-a-png.jpg", Png(640, 480)},
       ".jpg",
       "jpeg",
       1000,
       750},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    const int64_t place = NewPlace();
    const auto before_files = StoredFiles();
    // The stamp has whole seconds, so the lower bound is rounded down as well. Otherwise an upload
    // at 12:00:00.7, stamped 12:00:00, would seem to come from before the request.
    const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());

    Response r = Post(Form{{{"place_id", std::to_string(place)}}, {tc.upload}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "{}");
    const auto after = std::chrono::system_clock::now();

    json::array images = List("/api/v1/images/place/" + std::to_string(place));
    ASSERT_EQ(images.size(), 1u);
    const json::object& image = images[0].as_object();
    const std::string name = Text(image.at("image"));
    EXPECT_TRUE(std::regex_match(
        name, std::regex(R"(^/files/\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d_[A-Za-z0-9]{10})" +
                         Escaped(tc.extension) + "$")))
        << name;
    // The stamp is the UTC time of the upload.
    EXPECT_GE(ParseStamp(name), before) << name;
    EXPECT_LE(ParseStamp(name), after) << name;
    EXPECT_EQ(image.at("place_id"), json::value(place));
    EXPECT_TRUE(image.at("thing_id").is_null());

    // Exactly the photograph and its small picture appeared, scaled and in the format of the
    // extension.
    const std::string small_name = models::SmallPictureName(name);
    // Both new names are taken out of the set, each having to be there once. What is left must
    // equal the earlier snapshot, which also catches temporary files left behind.
    auto now_files = StoredFiles();
    EXPECT_EQ(now_files.erase(name), 1u);
    EXPECT_EQ(now_files.erase(small_name), 1u) << small_name;
    EXPECT_EQ(now_files, before_files);
    const std::string stored = ReadStored(name);
    EXPECT_EQ(FormatOf(stored), tc.format);
    EXPECT_EQ(SizeOf(stored), std::make_pair(tc.width, tc.height));
    const std::string small = ReadStored(small_name);
    EXPECT_EQ(FormatOf(small), tc.format);
    // The small picture is measured against the stored size, not the uploaded one: 4000 x 3000 is
    // stored as 1000 x 750 and therefore gets a small picture of 320 x 240.
    EXPECT_EQ(SizeOf(small), SmallSize(tc.width, tc.height));
  }
}

// Looks at disk and database together around each failing request, since an upload touches both
// and a half-finished one could leave traces in either.
TEST_F(ImagesTest, FailedUploadsLeaveNeitherFileNorRow) {
  const std::string place = std::to_string(NewPlace());
  const std::string thing = std::to_string(NewThing(NewPlace()));
  // A picture the server can store, so in the cases with a bad id the id alone is the reason for
  // the failure.
  const std::string png = Png(200, 100);
  struct Case {
    const char* what;
    Form form;
    int status;
    const char* error_part;  // nullptr: the body is {}; else a part of the error text
  };
  // The foreign key text comes from PostgreSQL, so those cases get as far as inserting a row. An
  // id below 1 counts as absent for a thing, which is why -1 ends up in the place branch, and why
  // two zeros are answered like a form with no id.
  const Case cases[] = {
      {"text under a .jpg name",
       {{{"place_id", place}}, {{"notes.jpg", "plain words\n"}}},
       500,
       ""},
      {"name without extension", {{{"place_id", place}}, {{"photo", png}}}, 500, ""},
      {"HTML page",
       {{{"place_id", place}},
        {{"x.html", "<!doctype html><script>alert(1)</script>", "text/html"}}},
       500,
       ""},
      {"a later file fails after earlier ones were stored",
       {{{"thing_id", thing}}, {{"a.png", png}, {"b.png", png}, {"c.jpg", "not an image"}}},
       500,
       ""},
      {"missing place",
       {{{"place_id", "987654321"}}, {{"a.png", png}, {"b.gif", png}}},
       500,
       "violates foreign key constraint"},
      {"missing thing",
       {{{"thing_id", "987654321"}}, {{"a.png", png}}},
       500,
       "violates foreign key constraint"},
      {"thing -1 takes the place branch with place 0",
       {{{"thing_id", "-1"}}, {{"a.png", png}}},
       500,
       "violates foreign key constraint"},
      {"neither id", {{}, {{"a.png", png}, {"b.png", png}}}, 400, nullptr},
      {"both ids 0", {{{"place_id", "0"}, {"thing_id", "0"}}, {{"a.png", png}}}, 400, nullptr},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    const auto before_files = StoredFiles();
    const int64_t before_rows = ImageRows();

    Response r = Post(tc.form);
    EXPECT_EQ(r.status, tc.status) << r.body;
    if (tc.error_part == nullptr) {
      EXPECT_EQ(r.body, "{}");
    } else {
      const std::string error = Text(testing::Json(r.body).as_object().at("error"));
      EXPECT_FALSE(error.empty());
      // An empty error_part is found at position 0 of any text, so those cases only require that
      // the error is not empty.
      EXPECT_NE(error.find(tc.error_part), std::string::npos) << error;
    }
    EXPECT_EQ(StoredFiles(), before_files);
    EXPECT_EQ(ImageRows(), before_rows);
  }
}

TEST_F(ImagesTest, FormProblemsAnswer400BeforeAnythingIsStored) {
  const std::string place = std::to_string(NewPlace());
  const Upload photo{"a.png", Png(50, 50)};
  struct Case {
    const char* what;
    Form form;
    const char* body;
  };
  // The bodies are compared in full, so the wording is part of what clients may rely on.
  // 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold. An empty thing_id
  // is refused even beside a valid place_id: a field that is sent must parse.
  const Case cases[] = {
      {"empty place_id",
       {{{"place_id", ""}}, {photo}},
       R"({"error":"strconv.ParseInt: parsing \"\": invalid syntax"})"},
      {"empty thing_id",
       {{{"place_id", place}, {"thing_id", ""}}, {photo}},
       R"({"error":"strconv.ParseInt: parsing \"\": invalid syntax"})"},
      {"place_id not decimal",
       {{{"place_id", "0x10"}}, {photo}},
       R"({"error":"strconv.ParseInt: parsing \"0x10\": invalid syntax"})"},
      {"place_id beyond 64 bits",
       {{{"place_id", "9223372036854775808"}}, {photo}},
       R"({"error":"strconv.ParseInt: parsing \"9223372036854775808\": value out of range"})"},
      {"no files", {{{"place_id", place}}, {}}, "{}"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    const auto before_files = StoredFiles();
    Response r = Post(tc.form);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, tc.body);
    EXPECT_EQ(StoredFiles(), before_files);
  }

  // Built by hand because Post would label the body as multipart, and here the content type is the
  // very thing at fault.
  HeaderList headers{testing::Bearer(*token_), {"Content-Type", "application/json"}};
  Response r = http_->Do("POST", "/api/v1/images", std::move(headers), "{}");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"request has no multipart/form-data Content-Type"})");
}

TEST_F(ImagesTest, ThingWinsOverPlaceWhenAtLeastOne) {
  struct Case {
    const char* what;
    bool send_place;
    std::optional<std::string> thing;  // nullopt: the thing's own id
    bool of_thing;
  };
  // The thing is chosen when its id is at least 1; 0 and -1 both fall back to the place.
  const Case cases[] = {
      {"both ids: the thing's", true, std::nullopt, true},
      {"thing id 0: the place's", true, "0", false},
      {"thing id -1: the place's", true, "-1", false},
      {"thing id alone", false, std::nullopt, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    const std::string place = std::to_string(NewPlace());
    // The thing lives in a place of its own. Inside `place` its photograph would appear in that
    // place's listing too, and the count of 0 expected below would be wrong.
    const std::string thing = std::to_string(NewThing(NewPlace()));
    Form form;
    if (tc.send_place) form.values.emplace_back("place_id", place);
    form.values.emplace_back("thing_id", tc.thing.value_or(thing));
    form.files.push_back({"a.png", Png(20, 20)});
    Response r = Post(form);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(List("/api/v1/images/thing/" + thing).size(), tc.of_thing ? 1u : 0u);
    EXPECT_EQ(List("/api/v1/images/place/" + place).size(), tc.of_thing ? 0u : 1u);
  }
}

TEST_F(ImagesTest, FilesOfOneUploadShareTheStampAndDifferInTheRandomPart) {
  const std::string thing = std::to_string(NewThing(NewPlace()));
  Form form{{{"thing_id", thing}, {"thing_id", "987654321"}},  // only the first value counts
            {{"a.png", Png(30, 20)}, {"b.jpg", Jpeg(30, 20)}, {"c.gif", Gif(30, 20)}}};
  Response r = Post(form);
  ASSERT_EQ(r.status, 200) << r.body;

  json::array images = List("/api/v1/images/thing/" + thing);
  ASSERT_EQ(images.size(), 3u);
  // Sets drop duplicates, so their sizes tell the story: one stamp means it is shared, three
  // random parts mean that no two files got the same.
  std::set<std::string> stamps, randoms, extensions;
  for (const auto& item : images) {
    const std::string name = Text(item.as_object().at("image"));
    // The stamp contains no underscore, so the first one separates it from the ten random
    // characters. The prefix "/files/" stays in the cut text, which does no harm as it is the same
    // for all.
    stamps.insert(name.substr(0, name.find('_')));
    randoms.insert(name.substr(name.find('_') + 1, 10));
    extensions.insert(name.substr(name.rfind('.')));
    EXPECT_TRUE(fs::exists(server_->public_dir().string() + name)) << name;
    EXPECT_EQ(item.as_object().at("thing_id"), json::value(std::stoll(thing)));
    EXPECT_TRUE(item.as_object().at("place_id").is_null());
  }
  EXPECT_EQ(stamps.size(), 1u);
  EXPECT_EQ(randoms.size(), 3u);
  EXPECT_EQ(extensions, (std::set<std::string>{".png", ".jpg", ".gif"}));
}

TEST_F(ImagesTest, ListsTheSubtreeNewestFirstWithOneOwnerEach) {
  // The tree is top, child below it, and a thing inside child. The second thing sits in an
  // unrelated place, so its photograph must be missing: four uploads, three in the list.
  const int64_t top = NewPlace();
  const int64_t child = NewPlace(top);
  const int64_t thing = NewThing(child);
  const int64_t outside = NewThing(NewPlace());
  const std::string png = Png(20, 20);
  // Uploaded one after the other, so each row is younger than the one before.
  const std::vector<std::pair<std::string, int64_t>> uploads = {
      {"place_id", top}, {"thing_id", thing}, {"place_id", child}, {"thing_id", outside}};
  for (const auto& [field, id] : uploads) {
    Response r = Post(Form{{{field, std::to_string(id)}}, {{"a.png", png}}});
    ASSERT_EQ(r.status, 200) << r.body;
  }

  json::array images = List("/api/v1/images/place/" + std::to_string(top));
  ASSERT_EQ(images.size(), 3u);
  // Newest first: the child's photograph, the thing's, then the top place's.
  const std::vector<std::pair<std::string, int64_t>> expected = {
      {"place_id", child}, {"thing_id", thing}, {"place_id", top}};
  for (size_t i = 0; i < expected.size(); ++i) {
    const json::object& item = images[i].as_object();
    const auto& [owner, id] = expected[i];
    // A photograph found through the subtree still names its direct owner alone; the other id is
    // null, even for a thing whose place is known.
    const std::string other = owner == "place_id" ? "thing_id" : "place_id";
    EXPECT_EQ(item.at(owner), json::value(id)) << i;
    EXPECT_TRUE(item.at(other).is_null()) << i;
    EXPECT_TRUE(std::regex_match(Text(item.at("created_at")),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  }
  // The child's own photograph and that of the thing inside it.
  EXPECT_EQ(List("/api/v1/images/place/" + std::to_string(child)).size(), 2u);
  EXPECT_EQ(List("/api/v1/images/place/987654321").size(), 0u);
  // An unknown owner gives an empty list, not an error and not a null.
  EXPECT_EQ(Get("/api/v1/images/thing/987654321").body, R"({"images":[]})");

  // Times are shown in the caller's zone.
  const json::array tokyo =
      List("/api/v1/images/place/" + std::to_string(top), {{"Timezone", "Asia/Tokyo"}});
  ASSERT_EQ(tokyo.size(), 3u);
  // The top place has a single photograph, so the query returns one row. Being the oldest, it is
  // at index 2 of both lists. Letting PostgreSQL convert the time gives an expected text that does
  // not depend on the server's own conversion.
  const std::string utc_text = db_->One(
      "SELECT to_char(created_at AT TIME ZONE 'UTC', "
      "'YYYY-MM-DD HH24:MI:SS') FROM place_image WHERE place_id = $1",
      {std::to_string(top)});
  const std::string tokyo_text = db_->One(
      "SELECT to_char(created_at AT TIME ZONE 'Asia/Tokyo', "
      "'YYYY-MM-DD HH24:MI:SS') FROM place_image WHERE place_id = $1",
      {std::to_string(top)});
  EXPECT_EQ(Text(images[2].as_object().at("created_at")), utc_text);
  EXPECT_EQ(Text(tokyo[2].as_object().at("created_at")), tokyo_text);
}

TEST_F(ImagesTest, DeleteRemovesTheRowThenTheFile) {
  struct Case {
    const char* route;
    const char* field;
    bool file_already_gone;
  };
  const Case cases[] = {
      {"place", "place_id", false},
      {"thing", "thing_id", false},
      {"place", "place_id", true},
      {"thing", "thing_id", true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.route) + (tc.file_already_gone ? ", file already gone" : ""));
    const int64_t place = NewPlace();
    // For the thing cases the owner is a fresh thing inside the place, so the listing below starts
    // empty in either case.
    const int64_t owner = std::string_view(tc.field) == "place_id" ? place : NewThing(place);
    ASSERT_EQ(Post(Form{{{tc.field, std::to_string(owner)}}, {{"a.png", Png(20, 20)}}}).status,
              200);
    const std::string listing =
        std::string("/api/v1/images/") + tc.route + "/" + std::to_string(owner);
    json::array images = List(listing);
    ASSERT_EQ(images.size(), 1u);
    // The delete route takes the id of the image row, not that of its owner.
    const std::string id = std::to_string(images[0].as_object().at("id").as_int64());
    const std::string name = Text(images[0].as_object().at("image"));
    EXPECT_TRUE(fs::exists(server_->public_dir().string() + models::SmallPictureName(name)));
    // Only the photograph is removed and its small picture stays. The delete must still succeed
    // and must still clear away the small one.
    if (tc.file_already_gone) fs::remove(server_->public_dir().string() + name);

    Response r = Delete(std::string("/api/v1/images/") + tc.route + "/" + id);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "{}");
    EXPECT_FALSE(fs::exists(server_->public_dir().string() + name));
    EXPECT_FALSE(fs::exists(server_->public_dir().string() + models::SmallPictureName(name)));
    EXPECT_EQ(List(listing).size(), 0u);

    // The row is gone by now, so the same request is answered with 400 and an empty object.
    r = Delete(std::string("/api/v1/images/") + tc.route + "/" + id);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "{}");
  }
}

TEST_F(ImagesTest, PhotographIsServedAtItsNameWithoutTokenOrCors) {
  const int64_t place = NewPlace();
  ASSERT_EQ(Post(Form{{{"place_id", std::to_string(place)}}, {{"a.png", Png(40, 30)}}}).status,
            200);
  json::array images = List("/api/v1/images/place/" + std::to_string(place));
  ASSERT_EQ(images.size(), 1u);
  const std::string name = Text(images[0].as_object().at("image"));

  const HeaderList origin{{"Origin", "http://client.example"}};
  // Goes to the client directly, because the fixture's Get would add the token. The Origin header
  // is sent so that the missing CORS header says something: without an origin there would be no
  // reason to expect one.
  Response photo = http_->Get(name, origin);
  EXPECT_EQ(photo.status, 200);
  EXPECT_EQ(photo.body, ReadStored(name));
  EXPECT_FALSE(photo.Header("Access-Control-Allow-Origin"));
  EXPECT_EQ(photo.Header("X-Content-Type-Options"), "nosniff");
  // The same origin on an API route does get its CORS answer.
  Response api = Get("/api/v1/images/place/" + std::to_string(place), origin);
  EXPECT_TRUE(api.Header("Access-Control-Allow-Origin"));
}

// The peak resident size of a process, from /proc.
int64_t PeakKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    // VmHWM is the high-water mark of resident memory, given in kB. stoll skips the blanks before
    // the number and stops at the unit behind it.
    if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6));
  }
  ADD_FAILURE() << "no VmHWM";
  return 0;
}

TEST_F(ImagesTest, HeadersThatDeclareTooMuchAreRefusedBeforeDecoding) {
  const std::string place = std::to_string(NewPlace());
  struct Case {
    const char* what;
    std::string data;
    const char* filename;
    const char* error_part;
  };
  // The files are tiny and only their claims are large: 65535 x 65535 is about 4295 megapixels.
  // The last case expects a different limit: 81 megapixels of four 16-bit channels take 9000 *
  // 9000 * 8 = 648,000,000 bytes, about 618 MiB, which is over 512 MiB.
  const Case cases[] = {
      {"GIF frame of 65535 x 65535", GifDeclaring(10, 10, 0, 0, 65535, 65535), "a.gif",
       "megapixels"},
      {"GIF canvas of 65535 x 65535 holding a 1 x 1 frame", GifDeclaring(65535, 65535, 0, 0, 1, 1),
       "a.gif", "megapixels"},
      {"GIF frame larger than its canvas", GifDeclaring(100, 100, 50, 50, 12000, 12000), "a.png",
       "megapixels"},
      {"progressive JPEG of 65500 x 65500", JpegDeclaring(65500, 65500, true), "a.jpg",
       "megapixels"},
      {"baseline JPEG of 65500 x 65500", JpegDeclaring(65500, 65500, false), "a.jpg", "megapixels"},
      {"PNG of 100000 x 100000", PngDeclaring(100000, 100000), "a.png", "megapixels"},
      {"TIFF of 100000 x 100000", TiffDeclaring(100000, 100000), "a.tif", "megapixels"},
      {"TIFF whose second page is 100000 x 100000",
       [] {
         // The first page is harmless, so a check that looks at the first directory alone would
         // let this file through. The second directory will start right behind it, at 122 + 16 =
         // 138.
         std::string tiff = TiffDeclaring(16, 16);
         const uint32_t second = static_cast<uint32_t>(tiff.size());
         // Leaves out the 8-byte file header and the pixel bytes and keeps the directory alone.
         // Its strip offset of 122 still points to data, namely the 16 bytes of the first page.
         std::string next = TiffDeclaring(100000, 100000).substr(8, 2 + 9 * 12 + 4);
         // Bytes 118 to 121 hold the offset of the next directory, 0 until now. Storing 138 there
         // chains the second page to the first.
         tiff.replace(8 + 2 + 9 * 12, 4, Little(second, 4));
         return tiff + next;
       }(),
       "a.tif", "megapixels"},
      {"interlaced 16-bit RGBA PNG of 81 megapixels", PngDeclaring(9000, 9000, 16, 6, 1), "a.png",
       "512 MiB"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    const auto before_files = StoredFiles();
    const int64_t before_rows = ImageRows();
    // The peak does not fall when memory is freed, so the growth between two readings shows even a
    // short-lived allocation made during the request.
    const int64_t before_peak = PeakKiB(server_->pid());
    const auto start = std::chrono::steady_clock::now();

    Response r = Post(Form{{{"place_id", place}}, {{tc.filename, tc.data}}});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 500) << r.body;
    const std::string error = Text(testing::Json(r.body).as_object().at("error"));
    EXPECT_NE(error.find(tc.error_part), std::string::npos) << error;
    EXPECT_LT(took, std::chrono::seconds(1));
    // Both readings are in KiB, so the bound is 256 MiB. Decoding one of these pictures in full
    // would go well beyond it, which is how the test can tell that the refusal came first.
    EXPECT_LT(PeakKiB(server_->pid()) - before_peak, 256 * 1024);
    EXPECT_EQ(StoredFiles(), before_files);
    EXPECT_EQ(ImageRows(), before_rows);
  }
}

TEST_F(ImagesTest, TruncatedImagesAreRefusedWithTheirOwnText) {
  const std::string place = std::to_string(NewPlace());
  struct Case {
    const char* what;
    std::string data;
    const char* filename;
    const char* error;
  };
  const Case cases[] = {
      {"JPEG", Truncated(Jpeg(800, 600)), "a.jpg",
       "image: the JPEG data cannot be decoded: it is truncated or damaged"},
      {"PNG", Truncated(Png(800, 600)), "a.png",
       "image: the PNG data cannot be decoded: it is truncated or damaged"},
      {"GIF", Truncated(Gif(800, 600)), "a.gif",
       "image: the GIF data cannot be decoded: it is truncated or damaged"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    const auto before_files = StoredFiles();
    Response r = Post(Form{{{"place_id", place}}, {{tc.filename, tc.data}}});
    EXPECT_EQ(r.status, 500);
    // The whole body is compared, so a message from the decoding library that slipped into the
    // answer would fail the test.
    EXPECT_EQ(r.body, std::string(R"({"error":")") + tc.error + R"("})");
    EXPECT_EQ(StoredFiles(), before_files);
  }

  // Side by side, each failing upload hears of its own file only.
  const std::string jpeg = Truncated(Jpeg(2000, 1500)), png = Truncated(Png(2000, 1500));
  // Sends the same broken file twelve times and collects the answers that lack its own format's
  // name or mention the other's. Each thread has its own client and its own result vector, so the
  // two share no changing state in the test and need no lock.
  auto run = [&](const std::string& data, const char* filename, const char* own, const char* other,
                 std::vector<std::string>* wrong) {
    testing::HttpClient http(server_->port());
    HeaderList headers{testing::Bearer(*token_),
                       {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary}};
    const std::string body = Body(Form{{{"place_id", place}}, {{filename, data}}});
    for (int i = 0; i < 12; ++i) {
      // headers and body are passed without std::move, since the next round needs them again.
      Response r = http.Do("POST", "/api/v1/images", headers, body);
      if (r.status != 500 || r.body.find(own) == std::string::npos ||
          r.body.find(other) != std::string::npos) {
        wrong->push_back(r.body);
      }
    }
  };
  std::vector<std::string> wrong_jpeg, wrong_png;
  // cref spares a copy of the data. It is sound because both strings outlive the threads, which
  // are joined before the test ends.
  std::thread a(run, std::cref(jpeg), "a.jpg", "JPEG", "PNG", &wrong_jpeg);
  std::thread b(run, std::cref(png), "a.png", "PNG", "JPEG", &wrong_png);
  a.join();
  b.join();
  // The message is evaluated only if the check fails, so front() is not called on an empty vector.
  EXPECT_TRUE(wrong_jpeg.empty()) << wrong_jpeg.front();
  EXPECT_TRUE(wrong_png.empty()) << wrong_png.front();
}

TEST_F(ImagesTest, AnUploadHoldsAtMost32FilesAnd64MiB) {
  const std::string place = std::to_string(NewPlace());
  // Already of the stored size, so only the small picture is scaled.
  const std::string flat = Png(1000, 750);
  struct Case {
    const char* what;
    int files;
    const char* filename;
    int status;
    const char* error;  // nullptr: stored
  };
  // The second case stays below 32 files so that the size limit alone can refuse it. A stored
  // picture takes 1000 * 750 * 4 = 3,000,000 bytes and its small one 320 * 240 * 4 = 307,200.
  // Thirty pairs make about 99 MB, while 64 MiB are about 67 MB. The PNGs sent are far smaller, so
  // it is the stored size that counts.
  const Case cases[] = {
      {"40 tiny parts", 40, "a.png", 400, "upload: one upload may hold at most 32 files"},
      // Each is stored as a BMP with alpha, 3 MB, and its small picture.
      {"30 files of 3.3 MB each once stored", 30, "a.bmp", 400,
       "upload: the photographs of one upload may take at most 64 MiB"},
      {"32 small files", 32, "a.png", 200, nullptr},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    const auto before_files = StoredFiles();
    const int64_t before_rows = ImageRows();
    Form form{{{"place_id", place}}, {}};
    for (int i = 0; i < tc.files; ++i) form.files.push_back({tc.filename, flat});
    // Twenty photographs take a while in a sanitizer build.
    http_ = std::make_unique<testing::HttpClient>(server_->port(), std::chrono::seconds(120));
    Response r = Post(form);
    EXPECT_EQ(r.status, tc.status) << r.body;
    if (tc.error) {
      EXPECT_EQ(r.body, std::string(R"({"error":")") + tc.error + R"("})");
      EXPECT_EQ(StoredFiles(), before_files);
      EXPECT_EQ(ImageRows(), before_rows);
    } else {
      // Each photograph brings its small picture, so 32 uploads add 64 files, but only 32 rows.
      EXPECT_EQ(StoredFiles().size(), before_files.size() + 2 * tc.files);
      EXPECT_EQ(ImageRows(), before_rows + tc.files);
    }
  }
}

TEST_F(ImagesTest, LowDiskRefusesUploads) {
  // A small file system of its own over the photographs' directory, for this test only.
  const fs::path files = FilesDir();
  // The mount hides what the directory held until it is unmounted. With 64 MiB in total, the 1024
  // MiB that must stay free cannot be reached, however little the upload needs.
  if (mount("cubbyhold-test", files.c_str(), "tmpfs", 0, "size=64m") != 0) {
    GTEST_SKIP() << "mounting a tmpfs needs root: " << std::strerror(errno);
  }
  const std::string place = std::to_string(NewPlace());
  Response r = Post(Form{{{"place_id", place}}, {{"a.png", Png(40, 30)}}});
  // Has to be read while the small file system is still mounted. The unmount comes before the
  // checks on the answer, so that a failing check cannot leave the later tests on the tiny disk.
  const bool empty = fs::is_empty(files);
  ASSERT_EQ(umount(files.c_str()), 0) << std::strerror(errno);
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_NE(r.body.find("MiB free; at least 1024 MiB and 5 % of it must stay free"),
            std::string::npos)
      << r.body;
  EXPECT_TRUE(empty);
  // Back on the large disk, the same upload goes through.
  EXPECT_EQ(Post(Form{{{"place_id", place}}, {{"a.png", Png(40, 30)}}}).status, 200);
}

TEST_F(ImagesTest, AdminMakesTheMissingSmallPicturesOnce) {
  const int64_t place = NewPlace();
  Response r =
      Post(Form{{{"place_id", std::to_string(place)}},
                {{"a.jpg", Jpeg(400, 300)}, {"b.png", Png(300, 600)}, {"c.gif", Gif(50, 50)}}});
  ASSERT_EQ(r.status, 200) << r.body;
  json::array images = List("/api/v1/images/place/" + std::to_string(place));
  ASSERT_EQ(images.size(), 3u);
  // As if stored before small pictures were made: two of the three lose theirs.
  std::vector<std::string> names;
  for (const auto& item : images) names.push_back(Text(item.as_object().at("image")));
  // The three names share one stamp, so the random part decides their order and it varies from run
  // to run which formats lose their small picture. The checks below therefore ask each photograph
  // for its own format and size.
  std::sort(names.begin(), names.end());
  // Kept to show later that a small picture which already exists is not made anew.
  const std::string kept_small = ReadStored(models::SmallPictureName(names[2]));
  fs::remove(server_->public_dir().string() + models::SmallPictureName(names[0]));
  fs::remove(server_->public_dir().string() + models::SmallPictureName(names[1]));

  // Runs the admin program on the same database and public directory as the running server.
  auto admin = [&] {
    return testing::RunAdmin(db_->settings(),
                             {"-public", server_->public_dir().string(), "small-pictures"},
                             std::chrono::seconds(60));
  };
  // Taken after the two removals, so the run has to add exactly those two names and nothing else.
  const auto before = StoredFiles();
  testing::ExitResult first = admin();
  EXPECT_EQ(first.status, 0) << first.stderr_text;
  EXPECT_NE(first.stderr_text.find("2 made, 0 failed"), std::string::npos) << first.stderr_text;
  auto after = StoredFiles();
  for (int i = 0; i < 2; ++i) {
    const std::string small = models::SmallPictureName(names[i]);
    EXPECT_EQ(after.erase(small), 1u) << small;
    const std::string stored = ReadStored(small);
    EXPECT_EQ(FormatOf(stored), FormatOf(ReadStored(names[i])));
    // The expected size comes from the stored photograph, the source the admin program has to work
    // from.
    const auto [w, h] = SizeOf(ReadStored(names[i]));
    EXPECT_EQ(SizeOf(stored), SmallSize(w, h));
  }
  EXPECT_EQ(after, before);
  EXPECT_EQ(ReadStored(models::SmallPictureName(names[2])), kept_small);

  // A second run finds nothing to do and changes nothing.
  std::map<std::string, std::string> contents;
  for (const auto& name : StoredFiles()) contents[name] = ReadStored(name);
  testing::ExitResult second = admin();
  EXPECT_EQ(second.status, 0) << second.stderr_text;
  EXPECT_NE(second.stderr_text.find("0 made, 0 failed"), std::string::npos) << second.stderr_text;
  std::map<std::string, std::string> again;
  for (const auto& name : StoredFiles()) again[name] = ReadStored(name);
  EXPECT_EQ(again, contents);
}

}  // namespace
}  // namespace cubbyhold
