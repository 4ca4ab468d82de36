/*
 * Stores generated colour ramps through the service and decodes the results again, checking size,
 * format, byte count and the files left on disk. A test encodes a ramp, the fixture's Save drives
 * the coroutine to its end through Await, and Publish puts the staged pair under its names before
 * it is read back. Tests work in a fresh temporary directory, with the worker lane shared by the
 * repository and the service. codec::Init has to succeed before the first image is made, so it
 * runs once for the suite.
 */
#include "internal/services/photographs/photographs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>
#include <vips/vips8>

#include "internal/models/small_picture.h"
#include "internal/repositories/file.h"
#include "internal/services/codec/codec.h"
#include "internal/services/telemetry/telemetry.h"
#include "internal/services/workers/workers.h"

namespace cubbyhold::services::photographs {
namespace {

namespace fs = std::filesystem;
using repositories::FileRepository;
using vips::VImage;

template <class T>
T Await(boost::asio::awaitable<T> task) {
  // The context is private to the call. co_spawn keeps work outstanding on it until the coroutine
  // ends, so run() cannot return with the task half done.
  boost::asio::io_context io;
  // An optional lets T be a type without a default constructor; it is filled once the task has
  // returned.
  std::optional<T> out;
  auto run = [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(task)); };
  boost::asio::co_spawn(io, run, [](std::exception_ptr e) {
    // An exception thrown here leaves through io.run() into the test, so the dereference of out
    // below is reached only after a result was stored.
    if (e) std::rethrow_exception(e);
  });
  io.run();
  return std::move(*out);
}

// A colour ramp of the size: something every encoder keeps the size of.
VImage Ramp(int width, int height) {
  VImage xyz = VImage::xyz(width, height);
  // The bands are column, row and their sum, each wrapped at 256 so that they fit a byte: the
  // pixel at column 300, row 10 becomes 44, 10, 54.
  VImage ramp = VImage::bandjoin({xyz[0] % 256, xyz[1] % 256, (xyz[0] + xyz[1]) % 256});
  return ramp.cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Returns the encoded bytes as a string of its own, copied before the vips memory is released. BMP
// goes through the ImageMagick saver with the format given as an option; for the others the suffix
// picks the saver.
std::string Encoded(const VImage& image, const char* suffix) {
  void* buffer = nullptr;
  std::size_t size = 0;
  if (std::string_view(suffix) == ".bmp") {
    VipsBlob* blob = image.magicksave_buffer(VImage::option()->set("format", "bmp"));
    const void* data = vips_blob_get(blob, &size);
    std::string out(static_cast<const char*>(data), size);
    // The saver hands over a reference to the blob, and the bytes go with it, so it is dropped
    // after the copy.
    vips_area_unref(reinterpret_cast<VipsArea*>(blob));
    return out;
  }
  image.write_to_buffer(suffix, &buffer, &size);
  std::string out(static_cast<const char*>(buffer), size);
  g_free(buffer);
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The empty braces are the end-of-stream iterator. A file that cannot be opened reads as an
  // empty string.
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Dimensions {
  int width;
  int height;
  bool operator==(const Dimensions&) const = default;
};

// Found by gtest when an EXPECT_EQ fails, so the message shows 1000x750 instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Dimensions& d) {
  return out << d.width << "x" << d.height;
}

Dimensions Of(const std::string& bytes) {
  VImage image = VImage::new_from_buffer(bytes, "");
  return {image.width(), image.height()};
}

class PhotographsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(codec::Init().ok()); }

  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/cubbyhold-photographs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // Names such as /files/a.png are appended to the root, so this directory must exist before
    // anything is stored.
    fs::create_directory(root_ / "files");
    // The machine's own disk may be nearly full: the floor is tested on its own.
    files_ = FileRepository(root_.string(), lane_, {0, 0});
  }
  void TearDown() override { fs::remove_all(root_); }

  // The budget is the limit followed by the bytes already used; by default 64 MiB with nothing
  // used.
  base::Result<FileRepository::Staged> Save(const std::string& upload, std::string name,
                                            Budget budget = {std::uint64_t{64} << 20, 0}) {
    return Await(service_.Save(files_, upload, std::move(name), budget));
  }

  // Sorted, because a directory iterator gives its entries in no particular order.
  std::vector<std::string> Listing() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root_ / "files")) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::uint64_t Observed() const { return histogram_.Collect().histogram.sample_count; }

  fs::path root_;
  // Declared before files_ and service_, which are constructed with it, so it is also destroyed
  // after them.
  workers::Workers lane_{1};
  // A placeholder until SetUp knows the temporary root.
  FileRepository files_{"", lane_};
  prometheus::Histogram histogram_{telemetry::LatencyBuckets()};
  Service service_{lane_, histogram_};
};

// The stored size is 1000 wide for a landscape and 800 high otherwise; the small picture is at
// most 320 on its longer side; both in the format of the name's extension.
TEST_F(PhotographsTest, StoresThePhotographAndItsSmallPicture) {
  struct Case {
    const char* upload_format;
    Dimensions upload;
    const char* name;
    Dimensions photograph;
    Dimensions small;
  };
  // 4000x3000 shrinks to 1000 wide, hence 750 high, and then to 320x240. A square follows the
  // height rule and is enlarged, 500 to 800. 200x300 becomes 533x800, since 200 * 800 / 300 is
  // 533.3. For 1001x3 the small picture's height would be 0.96 and comes out as 1, not 0.
  const Case cases[] = {
      {".jpg", {4000, 3000}, "/files/a.jpg", {1000, 750}, {320, 240}},
      {".png", {3000, 4000}, "/files/b.png", {600, 800}, {240, 320}},
      {".png", {500, 500}, "/files/c.gif", {800, 800}, {320, 320}},
      {".tif", {200, 300}, "/files/d.tiff", {533, 800}, {213, 320}},
      {".bmp", {1200, 900}, "/files/e.BMP", {1000, 750}, {320, 240}},
      {".png", {1001, 3}, "/files/f.jpeg", {1000, 3}, {320, 1}},
  };
  std::uint64_t observed = Observed();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string upload = Encoded(Ramp(c.upload.width, c.upload.height), c.upload_format);
    auto staged = Save(upload, c.name);
    ASSERT_TRUE(staged.ok()) << staged.error().message;
    // Save leaves the files staged; they can be read under their final names only after this.
    ASSERT_TRUE(staged->Publish().ok());
    const std::string photograph = ReadFile(root_.string() + c.name);
    const std::string small = ReadFile(root_.string() + models::SmallPictureName(c.name));
    EXPECT_EQ(Of(photograph), c.photograph);
    EXPECT_EQ(Of(small), c.small);
    EXPECT_EQ(staged->Bytes(), photograph.size() + small.size());
    const std::string loader = VImage::new_from_buffer(photograph, "").get_string("vips-loader");
    // The loader vips picks from the bytes stands for the format, so photograph and small picture
    // must have the same one.
    EXPECT_EQ(VImage::new_from_buffer(small, "").get_string("vips-loader"), loader);
    // One stored photograph adds one sample, although two pictures are made.
    EXPECT_EQ(Observed(), ++observed);
  }
}

// The limit is that of the whole upload: the message names it, whatever is left of it.
TEST_F(PhotographsTest, RefusesWhatGoesBeyondTheLimit) {
  const std::string upload = Encoded(Ramp(400, 300), ".png");
  // The size is measured with a real save, so the limits below sit exactly on the edge whatever
  // the encoder produces.
  std::uint64_t bytes = 0;
  {
    auto first = Save(upload, "/files/a.png");  // dropped: its files go
    ASSERT_TRUE(first.ok()) << first.error().message;
    bytes = first->Bytes();
  }

  struct Case {
    Budget budget;
    bool stored;
  };
  // What counts is the limit less the bytes used: 2 * bytes with bytes used leaves room for
  // exactly one more, and one byte less refuses it.
  const Case cases[] = {
      {{bytes, 0}, true},
      {{bytes - 1, 0}, false},
      {{2 * bytes, bytes}, true},
      {{2 * bytes - 1, bytes}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.budget.limit) + " " + std::to_string(c.budget.used));
    auto staged = Save(upload, "/files/b.png", c.budget);
    ASSERT_EQ(staged.ok(), c.stored);
    if (!c.stored) {
      EXPECT_EQ(staged.error().kind, base::ErrorKind::kLimit);
      EXPECT_EQ(staged.error().message, "upload: the photographs of one upload may take at most " +
                                            std::to_string(c.budget.limit) + " bytes");
      // Also shows that the accepted save of the round before left nothing: it was never
      // published, and its staged files went when it was dropped.
      EXPECT_EQ(Listing(), std::vector<std::string>{});
    }
  }

  // Limits that are whole MiB are told in MiB, 64 << 20 as 64 MiB; 1000 stays in bytes.
  const std::pair<std::uint64_t, const char*> texts[] = {
      {std::uint64_t{64} << 20, "upload: the photographs of one upload may take at most 64 MiB"},
      {std::uint64_t{1} << 20, "upload: the photographs of one upload may take at most 1 MiB"},
      {1000, "upload: the photographs of one upload may take at most 1000 bytes"},
  };
  for (const auto& [limit, text] : texts) EXPECT_EQ(OverBudget({limit, 0}).message, text);
}

// The store refuses before anything is decoded, and a stopping lane makes nothing at all.
TEST_F(PhotographsTest, RefusalsComeBeforeTheWork) {
  // No disk has UINT64_MAX bytes free, so the floor refuses whatever the machine. The upload is
  // not an image: a decoding error here would mean the check came too late.
  files_ = FileRepository(root_.string(), lane_, {UINT64_MAX, 0});
  auto refused = Save("not an image", "/files/a.png");
  ASSERT_FALSE(refused.ok());
  // Only the start is compared, as what follows depends on the disk.
  EXPECT_TRUE(refused.error().message.starts_with("upload: the disk of the photographs has "))
      << refused.error().message;

  // The floor goes back to zero so that the next refusal can come only from the stopped lane; the
  // upload is a valid PNG for the same reason.
  files_ = FileRepository(root_.string(), lane_, {0, 0});
  const std::uint64_t observed = Observed();
  lane_.Stop();
  auto stopped = Save(Encoded(Ramp(64, 64), ".png"), "/files/a.png");
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message, "upload: the service is stopping");
  EXPECT_EQ(Observed(), observed);
  EXPECT_EQ(Listing(), std::vector<std::string>{});
}

// A photograph stored without a small picture gets one by the same rule; a photograph already
// within 320 keeps its size in it.
TEST_F(PhotographsTest, MakesMissingSmallPictures) {
  struct Case {
    const char* name;
    Dimensions stored;
    Dimensions small;
  };
  const Case cases[] = {
      {"/files/a.png", {1000, 750}, {320, 240}},
      {"/files/b.jpg", {600, 800}, {240, 320}},
      {"/files/c.png", {200, 100}, {200, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string suffix = fs::path(c.name).extension().string();
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before MakeSmallPicture opens it.
    std::ofstream(root_.string() + c.name, std::ios::binary)
        << Encoded(Ramp(c.stored.width, c.stored.height), suffix.c_str());
    auto made = MakeSmallPicture(files_, c.name);
    ASSERT_TRUE(made.ok()) << made.error().message;
    EXPECT_TRUE(*made);
    EXPECT_EQ(Of(ReadFile(root_.string() + models::SmallPictureName(c.name))), c.small);
    // The result tells whether a picture was made: the second call finds the first one's and
    // answers false, so repeating the call is harmless.
    auto again = MakeSmallPicture(files_, c.name);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(*again);
  }
  // "a-small.png" sorts before "a.png" because '-' comes before '.' in ASCII.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"a-small.png", "a.png", "b-small.jpg", "b.jpg",
                                                 "c-small.png", "c.png"}));
  auto missing = MakeSmallPicture(files_, "/files/gone.png");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message,
            "open " + root_.string() + "/files/gone.png: No such file or directory");
}

}  // namespace
}  // namespace cubbyhold::services::photographs
