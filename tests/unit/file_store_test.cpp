/*
 * Runs photograph uploads end to end against a temporary directory on the real file system.
 * Synthetic libvips images are encoded in memory, passed through photographs::Service into a
 * FileRepository, published under their final names, then read back and compared by size, format,
 * bytes or pixels. FileStoreTest holds the shared state: the directory, the repository, the
 * service, and data_, which carries first the upload and later the stored bytes. Two parameter
 * tables cover accepted and refused uploads; the remaining tests cover staging, sweeping abandoned
 * files, deletion and scaling quality, the last against a Lanczos-3 resampler written out here.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <vips/vips8>

#include "internal/models/small_picture.h"
#include "internal/repositories/file.h"
#include "internal/services/codec/codec.h"
#include "internal/services/photographs/photographs.h"
#include "internal/services/telemetry/telemetry.h"
#include "internal/services/workers/workers.h"

namespace cubbyhold::repositories {
namespace {

namespace fs = std::filesystem;
using vips::VImage;
using namespace std::chrono_literals;

// Runs one coroutine to its end on the calling thread and returns its value. The optional lets T
// lack a default constructor.
template <class T>
T Await(boost::asio::awaitable<T> task) {
  // io, out and run are locals that outlive io.run(), which the by-reference captures depend on.
  boost::asio::io_context io;
  std::optional<T> out;
  auto run = [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(task)); };
  // An exception rethrown in the completion handler leaves through io.run(), so the test fails
  // there and the empty optional is not read.
  boost::asio::co_spawn(io, run, [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
  io.run();
  return std::move(*out);
}

// A smooth pattern with detail at several scales, different in every band.
VImage Pattern(int width, int height, int bands) {
  VImage xyz = VImage::xyz(width, height);
  VImage x = xyz[0], y = xyz[1];
  // libvips takes sine and cosine arguments in degrees, so the phases, written in radians, are
  // converted.
  constexpr double kDegrees = 180 / std::numbers::pi;
  std::vector<VImage> planes;
  for (int b = 0; b < bands; ++b) {
    // The amplitudes add up to 110, so values stay within 18 to 238 and the cast to 8 bits cannot
    // clip. rint comes first because the cast alone would truncate.
    VImage v = 128 + 60 * ((x * (0.031 + 0.01 * b) + y * 0.017) * kDegrees).sin() +
               50 * ((y * (0.045 - 0.01 * b) - x * (0.007 * b)) * kDegrees).cos();
    planes.push_back(v.rint().cast(VIPS_FORMAT_UCHAR));
  }
  // One or two bands are grey, or grey with alpha; three or four are RGB, or RGBA. Savers go by
  // this tag, so a CMYK image has to be tagged again by its caller.
  auto interpretation = bands < 3 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  // copy_memory evaluates the lazy pipeline once, so later uses read finished pixels instead of
  // computing the sines again.
  return VImage::bandjoin(planes)
      .copy(VImage::option()->set("interpretation", interpretation))
      .copy_memory();
}

// Fine detail in every band, up to a period of about three pixels, where interpolation
// kernels differ most.
VImage Detailed(int width, int height) {
  VImage xyz = VImage::xyz(width, height);
  VImage x = xyz[0], y = xyz[1];
  constexpr double kDegrees = 180 / std::numbers::pi;
  std::vector<VImage> planes;
  for (int b = 0; b < 3; ++b) {
    // The amplitudes add up to 100, giving 28 to 228. Clipping would add frequencies that the
    // comparison with the reference does not expect.
    VImage v = 128 + 40 * ((x * (0.9 + 0.2 * b) + y * 0.3) * kDegrees).sin() +
               30 * ((y * (1.7 - 0.3 * b) - x * 0.5) * kDegrees).sin() +
               30 * ((x * (2.1 + 0.1 * b) + y * 1.1) * kDegrees).cos();
    planes.push_back(v.rint().cast(VIPS_FORMAT_UCHAR));
  }
  return VImage::bandjoin(planes)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .copy_memory();
}

// Takes over the caller's reference to the blob. The bytes are copied out before the unref, since
// that may free them.
std::string Bytes(VipsBlob* blob) {
  std::size_t size = 0;
  const void* data = vips_blob_get(blob, &size);
  std::string out(static_cast<const char*>(data), size);
  vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  return out;
}

std::string Jpeg(const VImage& i) { return Bytes(i.jpegsave_buffer()); }
std::string Png(const VImage& i) { return Bytes(i.pngsave_buffer()); }
std::string Gif(const VImage& i) { return Bytes(i.gifsave_buffer()); }
std::string Tiff(const VImage& i) { return Bytes(i.tiffsave_buffer()); }
// Goes through the ImageMagick saver. The format is named because a memory buffer has no file
// extension to choose it by.
std::string Bmp(const VImage& i) {
  return Bytes(i.magicksave_buffer(VImage::option()->set("format", "bmp")));
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a mismatch
// in the caller's comparison.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Tells the format from the leading bytes alone, independent of the file's name and of any
// decoder.
std::string Magic(std::string_view data) {
  if (data.starts_with("\xFF\xD8\xFF")) return "jpeg";
  if (data.starts_with("\x89PNG\r\n\x1A\n")) return "png";
  if (data.starts_with("GIF8")) return "gif";
  if (data.starts_with("BM")) return "bmp";
  // The TIFF signatures contain a NUL, so their length is given; built from a plain literal, the
  // view would stop before it.
  if (data.starts_with(std::string_view("II*\0", 4)) ||
      data.starts_with(std::string_view("MM\0*", 4))) {
    return "tiff";
  }
  return "unknown";
}

// Everything below the directory, as relative paths.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    out.push_back(fs::relative(e.path(), dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Gives each test its own directory and a repository rooted there. The suites derived from this
// fixture run SetUpTestSuite too, so codec::Init is called again for each of them in one process
// and has to succeed each time.
class FileStoreTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(services::codec::Init().ok()); }

  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/cubbyhold-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // The names under test begin with "/files/", and a missing directory makes a save fail, so it
    // is created up front.
    fs::create_directory(root_ / "files");
    // The machine's own disk may be nearly full: the free-space floor has a test of its own.
    repo_ = FileRepository(root_.string(), lane_, {0, 0});
  }
  void TearDown() override { fs::remove_all(root_); }

  // Stores and names the files, as an upload does once its rows have committed.
  base::Result<std::uint64_t> Save(std::string data, std::string name,
                                   std::uint64_t budget = std::uint64_t{64} << 20) {
    // An error from either step is returned as it is. The staged object dies on return, after
    // Publish when all went well, so a successful save leaves the files under their final names.
    auto staged = Stage(std::move(data), std::move(name), budget);
    if (!staged) return staged.error();
    if (auto published = staged->Publish(); !published) return published.error();
    return staged->Bytes();
  }

  base::Result<StagedPhotograph> Stage(std::string data, std::string name,
                                       std::uint64_t budget = std::uint64_t{64} << 20) {
    // The upload is parked in the member so that its bytes stay alive for the whole coroutine.
    // This replaces whatever an earlier Stored left there.
    data_ = std::move(data);
    return Await(photographs_.Save(repo_, data_, std::move(name), {budget, 0}));
  }

  // The stored file of a name, decoded; its bytes stay in data_.
  VImage Stored(const std::string& name) {
    // Names start with "/", so the root is joined as a string: the path operator / would treat the
    // name as absolute and drop root_.
    data_ = ReadFile(root_.string() + name);
    // new_from_buffer refers to the bytes without copying them. copy_memory decodes every pixel
    // now, so a later Save or Stored may replace data_ without disturbing the image.
    return VImage::new_from_buffer(data_, "").copy_memory();
  }

  fs::path root_;
  // Declared ahead of repo_ and photographs_, which are both constructed with it; members are
  // destroyed in reverse order, so it also outlives them.
  services::workers::Workers lane_{1};
  FileRepository repo_{"", lane_};
  prometheus::Histogram processing_{services::telemetry::LatencyBuckets()};
  services::photographs::Service photographs_{lane_, processing_};
  std::string data_;
};

// One accepted upload and what its stored file must look like. upload is a function, not a string,
// because the table is built during static initialisation, before codec::Init has run.
struct StoreCase {
  const char* title;
  std::function<std::string()> upload;
  const char* name;
  int width;
  int height;
  const char* format;
  int bands;  // 0: not checked
};

// The expected size is the largest that fits 1000 × 800 at the source's proportions, enlarging
// where needed. 3000 × 4000 is bound by its height: 800 / 4000 × 3000 = 600. 300 × 200 is bound by
// its width: 200 × 1000 / 300 = 666.7, rounded to 667. 3000 × 1 would come to a third of a pixel
// and is held at 1. The output format follows the name's extension, whatever the source was; PNG
// and TIFF come out with four bands, JPEG with three.
const StoreCase kStoreCases[] = {
    {"landscape JPEG", [] { return Jpeg(Pattern(4000, 3000, 3)); }, "/files/a.jpg", 1000, 750,
     "jpeg", 3},
    {"portrait JPEG", [] { return Jpeg(Pattern(3000, 4000, 3)); }, "/files/b.jpeg", 600, 800,
     "jpeg", 3},
    {"small square enlarged", [] { return Png(Pattern(500, 500, 3)); }, "/files/c.png", 800, 800,
     "png", 4},
    {"thin landscape rounds its height", [] { return Png(Pattern(1001, 3, 3)); }, "/files/d.png",
     1000, 3, "png", 4},
    {"one pixel high stays one pixel high", [] { return Png(Pattern(3000, 1, 3)); }, "/files/e.png",
     1000, 1, "png", 4},
    {"upper-case extension", [] { return Jpeg(Pattern(640, 480, 3)); }, "/files/f.PNG", 1000, 750,
     "png", 4},
    {"PNG stored as JPEG", [] { return Png(Pattern(800, 600, 4)); }, "/files/g.jpg", 1000, 750,
     "jpeg", 3},
    {"GIF", [] { return Gif(Pattern(300, 200, 3)); }, "/files/h.gif", 1000, 667, "gif", 0},
    {"BMP", [] { return Bmp(Pattern(200, 300, 3)); }, "/files/i.bmp", 533, 800, "bmp", 0},
    {"TIFF", [] { return Tiff(Pattern(1200, 900, 3)); }, "/files/j.TIFF", 1000, 750, "tiff", 4},
    {"16-bit grey PNG",
     [] {
       // 257 maps 8-bit 255 to 65535, spreading the pattern over the 16-bit range. linear returns
       // floating point, hence the second cast before the image is tagged as 16-bit grey.
       return Png(Pattern(300, 300, 1)
                      .cast(VIPS_FORMAT_USHORT)
                      .linear(257.0, 0.0)
                      .cast(VIPS_FORMAT_USHORT)
                      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16)));
     },
     "/files/k.tif", 800, 800, "tiff", 4},
    {"grey PNG with alpha", [] { return Png(Pattern(400, 100, 2)); }, "/files/l.png", 1000, 250,
     "png", 4},
    {"CMYK JPEG",
     [] {
       // Changes only the tag, not the pixels: Pattern marks four bands as sRGB, which would be
       // read as RGB with alpha.
       return Jpeg(Pattern(400, 300, 4)
                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK)));
     },
     "/files/m.png", 1000, 750, "png", 4},
    {"already the target size", [] { return Png(Pattern(1000, 750, 3)); }, "/files/n.png", 1000,
     750, "png", 4},
};

class StoreTest : public FileStoreTest, public testing::WithParamInterface<StoreCase> {};

TEST_P(StoreTest, ScalesAndEncodesByExtension) {
  // Stored has to run before the Magic check, since that check looks at the bytes Stored leaves in
  // data_.
  const StoreCase& c = GetParam();
  auto saved = Save(c.upload(), c.name);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  VImage out = Stored(c.name);
  EXPECT_EQ(out.width(), c.width);
  EXPECT_EQ(out.height(), c.height);
  EXPECT_EQ(Magic(data_), c.format);
  EXPECT_EQ(out.format(), VIPS_FORMAT_UCHAR);
  if (c.bands) {
    EXPECT_EQ(out.bands(), c.bands);
  }
  // The photograph and its small picture are left, no temporary file beside them.
  std::string file = fs::path(c.name).filename().string();
  std::string small = fs::path(models::SmallPictureName(c.name)).filename().string();
  std::vector<std::string> want{"files", "files/" + file, "files/" + small};
  // Listing sorts by byte, and "-" comes before ".", so a-small.jpg precedes a.jpg. Sorting the
  // expectation avoids relying on that here.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Listing(root_), want);
  // The reported size covers both files, the photograph and its small picture.
  EXPECT_EQ(*saved, fs::file_size(root_.string() + c.name) +
                        fs::file_size(root_.string() + models::SmallPictureName(c.name)));
}

INSTANTIATE_TEST_SUITE_P(Uploads, StoreTest, testing::ValuesIn(kStoreCases),
                         [](const testing::TestParamInfo<StoreCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "16-bit grey PNG" becomes 16_bit_grey_PNG. Titles must
                           // still differ after the replacement, because duplicate names are
                           // rejected. The cast keeps isalnum defined for negative char values.
                           std::string name;
                           for (const char* p = info.param.title; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// One refused upload. An empty error accepts any message that is not itself empty, for cases where
// the wording is left open.
struct FailCase {
  const char* title;
  std::function<std::string()> upload;
  const char* name;
  std::string error;  // the start of the error text; with the root prepended when it begins "/"
};

// The order of checks is visible here: HTML named .html fails on its content, while a real PNG
// under the same name gets as far as the extension. "/files.d/noext" shows that a dot counts only
// in the last part of the path.
const FailCase kFailCases[] = {
    {"text named .jpg", [] { return std::string("just some text\n"); }, "/files/a.jpg",
     "image: unknown format"},
    {"HTML named .html", [] { return std::string("<html><script>x()</script></html>"); },
     "/files/a.html", "image: unknown format"},
    {"empty upload", [] { return std::string(); }, "/files/a.jpg", "image: unknown format"},
    {"WebP is not accepted", [] { return Bytes(Pattern(64, 64, 3).webpsave_buffer()); },
     "/files/a.jpg", "image: unknown format"},
    {"no extension", [] { return Png(Pattern(64, 64, 3)); }, "/files/noext",
     "image: unsupported format (no extension)"},
    {"dot in a directory only", [] { return Png(Pattern(64, 64, 3)); }, "/files.d/noext",
     "image: unsupported format (no extension)"},
    {"image named .html", [] { return Png(Pattern(64, 64, 3)); }, "/files/a.html",
     "image: unsupported format \".html\""},
    {"truncated JPEG",
     [] {
       // Half the file keeps a valid signature and header, so the failure has to come from
       // decoding the pixels, not from recognising the format.
       std::string jpeg = Jpeg(Pattern(800, 600, 3));
       return jpeg.substr(0, jpeg.size() / 2);
     },
     "/files/a.jpg", ""},
    {"truncated PNG",
     [] {
       std::string png = Png(Pattern(800, 600, 3));
       return png.substr(0, png.size() / 2);
     },
     "/files/a.png", ""},
    {"BMP signature on garbage", [] { return std::string("BM") + std::string(200, '\x7f'); },
     "/files/a.bmp", ""},
    {"missing directory", [] { return Png(Pattern(64, 64, 3)); }, "/missing/a.png",
     "open /missing/a.png: No such file or directory"},
};

class FailTest : public FileStoreTest, public testing::WithParamInterface<FailCase> {};

TEST_P(FailTest, LeavesNothingBehind) {
  const FailCase& c = GetParam();
  auto saved = Save(c.upload(), c.name);
  ASSERT_FALSE(saved.ok());
  std::string want = c.error;
  // The root differs on every run, so it is spliced in after "open ", which is five characters:
  // "open /missing/a.png" becomes "open ", the root, then "/missing/a.png".
  if (want.starts_with("open /")) want = "open " + root_.string() + want.substr(5);
  EXPECT_TRUE(saved.error().message.starts_with(want)) << saved.error().message;
  // Every string starts with an empty prefix, so the check above proves nothing for cases with an
  // empty error; this one still asks for some text.
  EXPECT_FALSE(saved.error().message.empty());
  // Only the directory made by SetUp may remain: neither a finished file nor a hidden one.
  EXPECT_EQ(Listing(root_), std::vector<std::string>{"files"});
}

INSTANTIATE_TEST_SUITE_P(Uploads, FailTest, testing::ValuesIn(kFailCases),
                         [](const testing::TestParamInfo<FailCase>& info) {
                           std::string name;
                           for (const char* p = info.param.title; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST_F(FileStoreTest, RefusesBelowTheFreeSpaceFloor) {
  // Each case sets one floor to something no disk can meet and the other to zero, so the refusal
  // does not depend on the machine. The first matches only the tail of the message, leaving the
  // amount before it open.
  const std::pair<FreeSpace, const char*> cases[] = {
      {{UINT64_MAX, 0}, " % of it must stay free"},
      {{0, 101}, "at least 0 MiB and 101 % of it must stay free"},
  };
  for (const auto& [keep, text] : cases) {
    // Replaces the repository from SetUp, whose floors are zero; the root stays the same.
    repo_ = FileRepository(root_.string(), lane_, keep);
    auto refused = Save(Png(Pattern(64, 64, 3)), "/files/a.png");
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().message.starts_with("upload: the disk of the photographs has "))
        << refused.error().message;
    EXPECT_NE(refused.error().message.find(text), std::string::npos) << refused.error().message;
    EXPECT_EQ(Listing(root_), std::vector<std::string>{"files"});
  }
}

TEST_F(FileStoreTest, DeleteRemovesTheSmallPictureToo) {
  ASSERT_TRUE(Save(Png(Pattern(100, 100, 3)), "/files/a.png").ok());
  EXPECT_TRUE(Await(repo_.Delete("/files/a.png")).ok());
  EXPECT_EQ(Listing(root_), std::vector<std::string>{"files"});
}

TEST_F(FileStoreTest, ReplacesAnExistingFile) {
  ASSERT_TRUE(Save(Png(Pattern(100, 100, 3)), "/files/a.png").ok());
  ASSERT_TRUE(Save(Png(Pattern(200, 100, 3)), "/files/a.png").ok());
  // A 100 × 100 source gives height 800 and a 200 × 100 source gives 500, so 500 can only come
  // from the second upload.
  EXPECT_EQ(Stored("/files/a.png").height(), 500);
  EXPECT_EQ(Listing(root_),
            (std::vector<std::string>{"files", "files/a-small.png", "files/a.png"}));
}

TEST_F(FileStoreTest, IgnoresOrientationAndStoresNoMetadata) {
  // set changes the image's metadata, so it is done on a copy.
  VImage image = Pattern(400, 300, 3).copy();
  image.set(VIPS_META_ORIENTATION, 6);  // "rotate 90° to display"
  std::string jpeg = Jpeg(image);
  // Confirms that the tag survived encoding; without it the checks below would pass for an upload
  // that never had an orientation.
  ASSERT_EQ(VImage::new_from_buffer(jpeg, "").get_int(VIPS_META_ORIENTATION), 6);
  ASSERT_TRUE(Save(jpeg, "/files/a.jpg").ok());
  VImage out = Stored("/files/a.jpg");
  // Had the rotation been applied, the source would count as 300 × 400 and be stored as 600 × 800.
  EXPECT_EQ(out.width(), 1000);
  EXPECT_EQ(out.height(), 750);
  // A type of 0 means that the field is absent.
  EXPECT_EQ(out.get_typeof(VIPS_META_ORIENTATION), 0u);
  EXPECT_EQ(out.get_typeof(VIPS_META_EXIF_NAME), 0u);
}

TEST_F(FileStoreTest, JpegIsQuality95With420Subsampling) {
  // The source already has the target size, so only the encoder's settings are at work.
  ASSERT_TRUE(Save(Png(Pattern(1000, 750, 3)), "/files/a.jpg").ok());
  VImage out = Stored("/files/a.jpg");
  EXPECT_EQ(std::string(out.get_string("jpeg-chroma-subsample")), "4:2:0");
  // A quality-95 luma table starts with 2, 1, 1 (the standard table scaled by 0.1).
  std::size_t dqt = data_.find("\xFF\xDB");
  ASSERT_NE(dqt, std::string::npos);
  // Two bytes of marker, two of length and one of precision and table number come before the
  // values, hence the 5. They are in zigzag order: 16, 11 and 12 at quality 95 become (16 × 10 +
  // 50) / 100 = 2, then 1 and 1 in integer arithmetic.
  EXPECT_EQ(data_.substr(dqt + 5, 3), std::string("\x02\x01\x01", 3));
}

TEST_F(FileStoreTest, TiffIsDeflateWithoutPredictor) {
  ASSERT_TRUE(Save(Png(Pattern(300, 200, 3)), "/files/a.tif").ok());
  std::string tiff = ReadFile(root_ / "files/a.tif");
  ASSERT_EQ(Magic(tiff), "tiff");
  // The readers below assume this byte order, so the test stops here if the file has the other
  // one.
  ASSERT_EQ(tiff[0], 'I');  // little-endian, as libvips writes on this machine
  // The bytes pass through uint8_t because char may be signed: 0x80 and above would otherwise
  // extend into the high bits and spoil the OR.
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<std::uint8_t>(tiff[at])) |
           static_cast<unsigned>(static_cast<std::uint8_t>(tiff[at + 1])) << 8;
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  // Bytes 4 to 7 of the header hold the offset of the first directory.
  std::size_t ifd = u32(4);
  // A file may leave out the predictor tag, in which case TIFF defines it as 1, so the variable
  // starts there. Compression starts at 0, which fails the check if the tag is not found.
  unsigned compression = 0, predictor = 1;
  for (unsigned i = 0, n = u16(ifd); i < n; ++i) {
    // A directory is a 2-byte count followed by 12-byte entries: tag, type, count, then the value
    // at offset 8. Tag 259 is the compression and 317 the predictor; both are 16-bit values stored
    // at the start of that field.
    std::size_t entry = ifd + 2 + 12 * i;
    if (u16(entry) == 259) compression = u16(entry + 8);
    if (u16(entry) == 317) predictor = u16(entry + 8);
  }
  EXPECT_TRUE(compression == 8 || compression == 32946) << compression;
  EXPECT_EQ(predictor, 1u);
}

TEST_F(FileStoreTest, GifKeepsTheFirstFrame) {
  VImage red = VImage::black(100, 100).new_from_image({255, 0, 0}).cast(VIPS_FORMAT_UCHAR);
  VImage green = VImage::black(100, 100).new_from_image({0, 255, 0}).cast(VIPS_FORMAT_UCHAR);
  VImage frames = red.join(green, VIPS_DIRECTION_VERTICAL)
                      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  // libvips represents an animation as one tall image. A page height of 100 splits these 200 rows
  // into two frames, red and then green.
  frames.set("page-height", 100);
  ASSERT_TRUE(Save(Gif(frames), "/files/a.png").ok());
  VImage out = Stored("/files/a.png");
  ASSERT_EQ(out.height(), 800);
  // One 100 × 100 frame scales to 800 × 800, making this its centre. Both frames taken as a single
  // 100 × 200 picture would give 400 × 800, where x = 400 lies outside.
  std::vector<double> px = out.getpoint(400, 400);
  EXPECT_GT(px[0], 250);
  EXPECT_LT(px[1], 5);
}

// A left half fully transparent over red, a right half opaque blue.
VImage HalfTransparent() {
  // The red is invisible at alpha 0 but still present in the pixels, so scaling that ignores alpha
  // would mix it into the edge.
  VImage left = VImage::black(200, 200).new_from_image({255, 0, 0, 0});
  VImage right = VImage::black(200, 200).new_from_image({0, 0, 255, 255});
  return left.join(right, VIPS_DIRECTION_HORIZONTAL)
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

TEST_F(FileStoreTest, TransparentColourDoesNotBleed) {
  ASSERT_TRUE(Save(Png(HalfTransparent()), "/files/a.png").ok());
  VImage out = Stored("/files/a.png");  // 1000 × 500: the halves meet at x = 500
  ASSERT_EQ(out.bands(), 4);
  // At the seam the colour is still pure blue, only partly covering.
  std::vector<double> seam = out.getpoint(500, 250);
  EXPECT_LT(seam[0], 3) << "red from under the transparent half";
  EXPECT_GT(seam[2], 250);
  EXPECT_GT(seam[3], 50);
  EXPECT_LT(seam[3], 200);
  // Pixel 520 maps to 207.7, more than the kernel's three source pixels from the seam, so it must
  // be opaque again.
  EXPECT_GT(out.getpoint(520, 250)[3], 250);
  EXPECT_EQ(out.getpoint(100, 250)[3], 0);
}

TEST_F(FileStoreTest, JpegFlattensTransparencyOntoWhite) {
  ASSERT_TRUE(Save(Png(HalfTransparent()), "/files/a.jpg").ok());
  VImage out = Stored("/files/a.jpg");
  ASSERT_EQ(out.bands(), 3);
  // x = 100 lies well inside the transparent half, where the hidden red must give way to white.
  // The margins of 5 leave room for JPEG loss.
  for (double v : out.getpoint(100, 250)) EXPECT_GT(v, 250);
  std::vector<double> blue = out.getpoint(900, 250);
  EXPECT_LT(blue[0], 5);
  EXPECT_GT(blue[2], 250);
}

// A direct double-precision Lanczos-3: rows, then columns, rounded once at the end. The window
// is cut at the edges and renormalised.
double Lanczos3(double x) {
  auto sinc = [](double t) {
    // The limit at 0 is 1; computing it directly would divide zero by zero.
    return t == 0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
  };
  return std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0.0;
}

// Resamples count lines of n samples each to out_n. stride is the distance between the starts of
// lines and step the distance between samples within one, so the same code walks rows or columns.
// The output is packed line after line, whatever the input layout was.
std::vector<double> Resample1D(const std::vector<double>& src, int n, int count, int stride,
                               int step, int out_n) {
  double scale = static_cast<double>(n) / out_n;
  // Shrinking widens the kernel by the scale, so it averages over all the samples an output pixel
  // covers; enlarging leaves it at its natural width.
  double stretch = std::max(1.0, scale);
  std::vector<double> out(static_cast<std::size_t>(out_n) * count);
  for (int line = 0; line < count; ++line) {
    for (int i = 0; i < out_n; ++i) {
      // Aligns pixel centres, not corners. From 1300 to 1000 samples the scale is 1.3, and output
      // 0 sits at 0.5 × 1.3 - 0.5 = 0.15. The window reaches 3.9 to either side and is cut to
      // samples 0 to 4.
      double center = (i + 0.5) * scale - 0.5, sum = 0, wsum = 0;
      int first = std::max(0, static_cast<int>(std::ceil(center - 3 * stretch)));
      int last = std::min(n - 1, static_cast<int>(std::floor(center + 3 * stretch)));
      for (int j = first; j <= last; ++j) {
        double w = Lanczos3((j - center) / stretch);
        sum += w * src[static_cast<std::size_t>(line) * stride + j * step];
        wsum += w;
      }
      // Dividing by the weights actually used keeps a flat area flat, also where the window was
      // cut at an edge.
      out[static_cast<std::size_t>(line) * out_n + i] = sum / wsum;
    }
  }
  return out;
}

// PSNR of the stored PNG against the reference scaling of the source, over the colour bands.
double PsnrAgainstReference(const VImage& source, const VImage& stored) {
  const int w = source.width(), h = source.height(), tw = stored.width(), th = stored.height();
  std::vector<std::vector<double>> bands;
  for (int b = 0; b < 3; ++b) {
    VImage band = source[b].cast(VIPS_FORMAT_DOUBLE);
    std::size_t size = 0;
    // write_to_memory hands over a buffer allocated by GLib, so it is copied into the vector and
    // released with g_free.
    auto* p = static_cast<double*>(band.write_to_memory(&size));
    std::vector<double> plane(p, p + size / sizeof(double));
    g_free(p);
    std::vector<double> rows = Resample1D(plane, w, h, w, 1, tw);   // tw × h, row-major
    // The second pass treats each of the tw columns as a line, with neighbours tw apart. Its
    // output is therefore transposed, and pixel (x, y) is at x × th + y.
    std::vector<double> cols = Resample1D(rows, h, tw, 1, tw, th);  // th per column
    bands.push_back(std::move(cols));
  }
  std::size_t size = 0;
  auto* got = static_cast<std::uint8_t*>(stored.write_to_memory(&size));
  double se = 0;
  for (int y = 0; y < th; ++y) {
    for (int x = 0; x < tw; ++x) {
      for (int b = 0; b < 3; ++b) {
        // Lanczos overshoots at sharp edges, so the reference is rounded and clamped to the range
        // that a stored byte can hold.
        double want = std::clamp(std::floor(bands[b][static_cast<std::size_t>(x) * th + y] + 0.5),
                                 0.0, 255.0);
        // Stepping by stored.bands() skips the alpha that stored PNGs carry; only the three
        // colours are compared.
        double d = got[(static_cast<std::size_t>(y) * tw + x) * stored.bands() + b] - want;
        se += d * d;
      }
    }
  }
  g_free(got);
  double mse = se / (3.0 * tw * th);
  // Identical images would divide by zero, so they get a fixed high score.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(FileStoreTest, EnlargesLikeTheReferenceLanczos) {
  // 150 × 120 has the proportions of 1000 × 800, so both axes scale by exactly 20/3 and rounding
  // the size adds no error.
  VImage source = Detailed(150, 120);
  ASSERT_TRUE(Save(Png(source), "/files/a.png").ok());
  VImage stored = Stored("/files/a.png");
  ASSERT_EQ(stored.width(), 1000);
  ASSERT_EQ(stored.height(), 800);
  // About 54.5 dB here; a kernel of two lobes gives 36 dB, a tenth of a pixel's shift 50.5.
  EXPECT_GT(PsnrAgainstReference(source, stored), 52);
}

TEST_F(FileStoreTest, ShrinksLikeTheReferenceLanczos) {
  // Both axes shrink by exactly 1.3, which exercises the widened kernel.
  VImage source = Detailed(1300, 975);
  ASSERT_TRUE(Save(Png(source), "/files/a.png").ok());
  VImage stored = Stored("/files/a.png");
  ASSERT_EQ(stored.width(), 1000);
  ASSERT_EQ(stored.height(), 750);
  // About 50.5 dB here (libvips repeats edge pixels where the reference cuts the window);
  // bicubic gives 37 dB, a kernel of two lobes 38.
  EXPECT_GT(PsnrAgainstReference(source, stored), 48);
}

TEST_F(FileStoreTest, DeleteRemovesFilesAndDirectories) {
  // Written directly, so this photograph has no small picture beside it, and Delete must still
  // succeed.
  std::ofstream(root_ / "files/a.jpg") << "x";
  fs::create_directories(root_ / "files/dir/sub");
  std::ofstream(root_ / "files/dir/sub/b.jpg") << "y";
  EXPECT_TRUE(Await(repo_.Delete("/files/a.jpg")).ok());
  EXPECT_TRUE(Await(repo_.Delete("/files/dir")).ok());
  EXPECT_EQ(Listing(root_), std::vector<std::string>{"files"});
}

// The operating system would read a path only up to a NUL: "/files\0x" must not mean "/files".
TEST_F(FileStoreTest, NamesWithNulAreRefused) {
  // The length is explicit because the literal would otherwise end at its NUL: six characters, the
  // NUL and six more make 13.
  std::string name("/files\0/a.png", 13);
  EXPECT_FALSE(Save(Png(Pattern(64, 64, 3)), name).ok());
  // Cut at the NUL, this would name the whole photograph directory; the listing below shows that
  // it survived.
  EXPECT_FALSE(Await(repo_.Delete(std::string("/files\0", 7))).ok());
  EXPECT_EQ(Listing(root_), std::vector<std::string>{"files"});
}

TEST_F(FileStoreTest, StagedFilesKeepHiddenNamesUntilPublished) {
  // The three ways a staged upload can end: published, destroyed without publishing, or destroyed
  // after Keep.
  enum class End { kPublish, kDrop, kKeep };
  struct Case {
    const char* title;
    End end;
    std::vector<std::string> after;
    std::size_t abandoned;  // hidden files no process holds afterwards
  };
  const Case cases[] = {
      {"published", End::kPublish, {"files", "files/a-small.png", "files/a.png"}, 0},
      {"dropped", End::kDrop, {"files"}, 0},
      {"kept", End::kKeep, {"files", "files/.upload-a-small.png", "files/.upload-a.png"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    {
      // The inner block sets the lifetime of staged. Its destructor is what removes unpublished
      // files, so the results can be checked only after the block closes.
      auto staged = Stage(Png(Pattern(100, 100, 3)), "/files/a.png");
      ASSERT_TRUE(staged.ok()) << staged.error().message;
      EXPECT_EQ(Listing(root_), (std::vector<std::string>{"files", "files/.upload-a-small.png",
                                                          "files/.upload-a.png"}));
      EXPECT_TRUE(staged->Check().ok());
      // Held by their writer: no sweep takes them.
      EXPECT_EQ(repo_.HiddenUpload("/files/a.png"), FileRepository::UploadState::kHeld);
      auto abandoned = repo_.AbandonedUploads();
      ASSERT_TRUE(abandoned.ok());
      EXPECT_TRUE(abandoned->empty());
      if (c.end == End::kPublish) {
        ASSERT_TRUE(staged->Publish().ok());
      }
      // After Keep the destructor leaves the hidden files in place. Nothing holds them any more,
      // so the sweep below counts both as abandoned.
      if (c.end == End::kKeep) staged->Keep();
    }
    EXPECT_EQ(Listing(root_), c.after);
    auto abandoned = repo_.AbandonedUploads();
    ASSERT_TRUE(abandoned.ok());
    EXPECT_EQ(abandoned->size(), c.abandoned);
    // Gives the next case an empty directory; files kept by one case would otherwise appear in the
    // following listing.
    fs::remove_all(root_ / "files");
    fs::create_directory(root_ / "files");
  }
}

TEST_F(FileStoreTest, CheckFailsOnceAHiddenFileIsRemoved) {
  auto staged = Stage(Png(Pattern(100, 100, 3)), "/files/a.png");
  ASSERT_TRUE(staged.ok()) << staged.error().message;
  fs::remove(root_ / "files/.upload-a-small.png");
  // Only the small picture's hidden file is gone, yet Check must fail, and the message gives the
  // name the file would have had once published.
  auto checked = staged->Check();
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().message, "upload: the file of " + root_.string() +
                                         "/files/a-small.png was removed before its row");
}

TEST_F(FileStoreTest, SettleNamesWhatRowsNameAndRemovesTheRest) {
  const fs::path files = root_ / "files";
  for (const char* name : {".upload-a.png", ".upload-a-small.png", ".upload-b.jpg",
                           ".upload-0123456789abcdef", ".upload-d.png", "d.png", ".upload-e.gif"}) {
    // The content of each file is its original name, so a later read shows whether a file was
    // moved or left alone.
    std::ofstream(files / name) << name;
    // Backdated well past the one-minute age asked for below.
    fs::last_write_time(files / name, fs::file_time_type::clock::now() - 2h);
  }
  // A writer still holds this one.
  int held = ::open((files / ".upload-c.png").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  // flock conflicts between separate opens of a file even within one process, so this descriptor
  // can play the part of another writer.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // Too young for a sweep that asks for a minute.
  fs::last_write_time(files / ".upload-e.gif", fs::file_time_type::clock::now());
  EXPECT_EQ(repo_.HiddenUpload("/files/c.png"), FileRepository::UploadState::kHeld);
  EXPECT_EQ(repo_.HiddenUpload("/files/a.png"), FileRepository::UploadState::kAbandoned);
  EXPECT_EQ(repo_.HiddenUpload("/files/z.png"), FileRepository::UploadState::kNone);

  auto aged = repo_.AbandonedUploads(std::chrono::minutes(1));
  ASSERT_TRUE(aged.ok());
  std::vector<std::string> listed;
  // file is the hidden path and image the same path without ".upload-". The result is compared
  // unsorted, so its order is checked as well.
  for (const auto& u : *aged) listed.push_back(u.file + " " + u.image);
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "/files/.upload-0123456789abcdef /files/0123456789abcdef",
                        "/files/.upload-a-small.png /files/a-small.png",
                        "/files/.upload-a.png /files/a.png",
                        "/files/.upload-b.jpg /files/b.jpg",
                        "/files/.upload-d.png /files/d.png",
                    }));
  auto all = repo_.AbandonedUploads();
  ASSERT_TRUE(all.ok());
  // Without a minimum age the fresh .upload-e.gif joins the five above; .upload-c.png stays out
  // because it is locked.
  ASSERT_EQ(all->size(), 6u);
  const std::set<std::string> rows = {"/files/a.png", "/files/d.png"};
  for (const auto& u : *all) {
    // Rows name photographs only, so a small picture counts as named through its photograph:
    // a-small.png leads to a.png. That makes a, its small picture and d named, while b, e and the
    // file without an extension are removed.
    const bool named =
        rows.contains(u.image) || rows.contains(PhotographOfSmallPicture(u.image).value_or(""));
    auto settled = repo_.Settle(u, named);
    ASSERT_TRUE(settled.ok()) << settled.error().message;
    EXPECT_TRUE(*settled) << u.file;
  }
  // The file already under its name stays as it is.
  EXPECT_EQ(ReadFile(files / "d.png"), "d.png");
  // The content shows that this is the hidden file, renamed.
  EXPECT_EQ(ReadFile(files / "a.png"), ".upload-a.png");
  EXPECT_EQ(Listing(root_),
            (std::vector<std::string>{"files", "files/.upload-c.png", "files/a-small.png",
                                      "files/a.png", "files/d.png"}));
  // What is gone, or held, is left alone.
  EXPECT_FALSE(*repo_.Settle({"/files/.upload-b.jpg", "/files/b.jpg"}, true));
  // A file that is missing or locked gives false, not an error. The lock must last until these
  // checks are done, so held is closed last.
  EXPECT_FALSE(*repo_.Settle({"/files/.upload-c.png", "/files/c.png"}, false));
  EXPECT_TRUE(fs::exists(files / ".upload-c.png"));
  ::close(held);
}

// "-small" counts only directly before the extension of the last path component, or at its end if
// there is none. In a-small.png.jpg the extension is .jpg and ".png" stands in between, so there
// is no match.
TEST(PhotographOfSmallPictureTest, InvertsSmallPictureName) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/files/a-small.png", "/files/a.png"}, {"/files/a.b-small.jpeg", "/files/a.b.jpeg"},
      {"/files/noext-small", "/files/noext"}, {"/files.d/x-small", "/files.d/x"},
      {"/files/a.png", std::nullopt},         {"/files/a-small.png.jpg", std::nullopt},
      {"/files/-small.png", "/files/.png"},
  };
  for (const auto& [image, want] : cases) {
    EXPECT_EQ(PhotographOfSmallPicture(image), want) << image;
    if (want) {
      // The round trip keeps the two functions in step; if they drifted apart, a sweep would match
      // small pictures to the wrong rows.
      EXPECT_EQ(models::SmallPictureName(*want), image);
    }
  }
}

TEST_F(FileStoreTest, DeleteOfAMissingFileSucceeds) {
  // Deleting what is already gone counts as success, so a delete can be repeated.
  auto deleted = Await(repo_.Delete("/files/gone.jpg"));
  EXPECT_TRUE(deleted.ok()) << deleted.error().message;
}

}  // namespace
}  // namespace cubbyhold::repositories
