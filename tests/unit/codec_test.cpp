/*
 * Tests the naming of small pictures, the size limits, the reading of image headers and the
 * encoding of photographs. Inputs are made in memory with libvips, passed as bytes to ReadHeader
 * or EncodePhotograph, and the results are compared with computed sizes. Tests that reach libvips
 * use the CodecTest fixture for its initialization; the name and limit tests work on plain values
 * and need none.
 */
#include "internal/services/codec/codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vips/vips8>

#include "internal/models/small_picture.h"
#include "internal/services/codec/header.h"

namespace cubbyhold::services::codec {
namespace {

using vips::VImage;

class CodecTest : public testing::Test {
 protected:
  // Runs once before the first test of the fixture, so the library is ready for the images that
  // the test bodies build.
  static void SetUpTestSuite() { ASSERT_TRUE(Init().ok()); }
};

TEST(SmallPictureNameTest, InsertsBeforeTheLastDotOfTheLastElement) {
  // The dot in "/files.d/noext" belongs to the directory, so the suffix goes at the end. In
  // "a.b.PNG" only the last dot counts, and the extension keeps its case.
  const std::pair<const char*, const char*> cases[] = {
      {"/files/2024-03-05-18-07-59_k3Xq0ZbT7a.jpg",
       "/files/2024-03-05-18-07-59_k3Xq0ZbT7a-small.jpg"},
      {"/files/a.b.PNG", "/files/a.b-small.PNG"},
      {"/files.d/noext", "/files.d/noext-small"},
      {"../../web/public/files/x.tiff", "../../web/public/files/x-small.tiff"},
  };
  for (const auto& [name, small] : cases) EXPECT_EQ(models::SmallPictureName(name), small) << name;
}

TEST(LimitsTest, RefuseJustBeyondTheLimits) {
  struct Case {
    std::uint64_t pixels, bytes;
    const char* error;  // nullptr: within
  };
  // Both limits are inclusive. Amounts in the messages are rounded up, so a single pixel or byte
  // too many reads as 101 or 513 and never as equal to the limit.
  const Case cases[] = {
      {kMaxPixels, kMaxDecodeBytes, nullptr},
      {kMaxPixels + 1, 0,
       "image: the header declares 101 megapixels, more than the 100 a "
       "photograph may have"},
      {1, kMaxDecodeBytes + 1,
       "image: decoding would need 513 MiB, more than the 512 MiB a "
       "photograph may take"},
  };
  for (const auto& c : cases) {
    Header h;
    h.largest_pixels = c.pixels;
    h.decode_bytes = c.bytes;
    auto within = CheckLimits(h);
    if (c.error == nullptr) {
      EXPECT_TRUE(within.ok()) << within.error().message;
    } else {
      ASSERT_FALSE(within.ok());
      EXPECT_EQ(within.error().message, c.error);
    }
  }
}

std::string Jpeg(const VImage& image, bool progressive, bool subsample) {
  VipsBlob* blob =
      image.jpegsave_buffer(VImage::option()
                                ->set("interlace", progressive)
                                ->set("subsample_mode", subsample ? VIPS_FOREIGN_SUBSAMPLE_ON
                                                                  : VIPS_FOREIGN_SUBSAMPLE_OFF));
  std::size_t size = 0;
  const void* data = vips_blob_get(blob, &size);
  // The blob owns the encoded bytes, so they are copied before the reference is dropped.
  std::string out(static_cast<const char*>(data), size);
  vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  return out;
}

TEST_F(CodecTest, JpegHeadersTellStreamedFromBufferedDecodes) {
  // Tags the three bands as sRGB so that they are saved as colour, which the chroma subsampling
  // cases depend on.
  VImage image = VImage::black(640, 480, VImage::option()->set("bands", 3))
                     .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  struct Case {
    const char* what;
    bool progressive, subsample;
    std::uint64_t bytes;
  };
  // Baseline counts 256 rows of 3 bytes a pixel, whatever the height of 480. With 4:2:0 a pixel
  // has 1 + 2 * 1/4 = 1.5 samples, at two bytes each 3 bytes; with 4:4:4 it has 3 samples and so 6
  // bytes.
  const Case cases[] = {
      // Rows in flight only.
      {"baseline", false, true, 640 * 256 * 3},
      // Every coefficient: two bytes a sample, chroma at a quarter of the samples or all.
      {"progressive 4:2:0", true, true, 640 * 480 * 3},
      {"progressive 4:4:4", true, false, 640 * 480 * 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto header = ReadHeader(Format::kJpeg, Jpeg(image, c.progressive, c.subsample));
    ASSERT_TRUE(header.ok()) << header.error().message;
    EXPECT_EQ(header->width, 640u);
    EXPECT_EQ(header->height, 480u);
    EXPECT_EQ(header->frames, 1u);
    EXPECT_EQ(header->largest_pixels, 640u * 480u);
    EXPECT_EQ(header->decode_bytes, c.bytes);
  }
}

TEST_F(CodecTest, HeadersThatCannotBeReadAreRefused) {
  // Each text opens with its format's signature but stops before any dimensions. The TIFF one
  // needs an explicit length because of its NULs, and its directory offset of 8 points just past
  // the end.
  const std::pair<Format, std::string> cases[] = {
      {Format::kJpeg, "\xFF\xD8\xFF"},
      {Format::kPng, "\x89PNG\r\n\x1A\n"},
      {Format::kGif, "GIF89a"},
      {Format::kBmp, "BM"},
      {Format::kTiff, std::string("II*\0\x08\0\0\0", 8)},
  };
  for (const auto& [format, data] : cases) {
    auto header = ReadHeader(format, data);
    ASSERT_FALSE(header.ok()) << FormatName(format);
    EXPECT_EQ(header.error().message,
              "image: the " + std::string(FormatName(format)) + " header cannot be read");
  }
}

TEST_F(CodecTest, SmallPictureIsAtMost320OnItsLongerSide) {
  struct Case {
    int width, height;
    int small_width, small_height;
  };
  // The longer side sets the scale: 4000 to 320 is 0.08, which takes 3000 to 240. For 3000 x 1 the
  // short side would shrink to about 0.1 and must stay at 1 instead of vanishing.
  const Case cases[] = {
      {4000, 3000, 320, 240}, {3000, 4000, 240, 320}, {500, 500, 320, 320}, {3000, 1, 320, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    VImage source = VImage::black(c.width, c.height, VImage::option()->set("bands", 3)) + 90;
    void* data = nullptr;
    std::size_t size = 0;
    // Adding 90 made the pixels floating point; the cast brings them back to 8 bits for the PNG.
    source.cast(VIPS_FORMAT_UCHAR).write_to_buffer(".png", &data, &size);
    std::string png(static_cast<const char*>(data), size);
    g_free(data);
    auto encoded = EncodePhotograph(png, ".png");
    ASSERT_TRUE(encoded.ok()) << encoded.error().message;
    // libvips reads from the given memory without copying it, so encoded has to outlive this
    // image.
    VImage small = VImage::new_from_buffer(encoded->small, "");
    EXPECT_EQ(small.width(), c.small_width);
    EXPECT_EQ(small.height(), c.small_height);
    // Made again from the stored photograph, as the admin command does, it has the same size.
    auto again = EncodeSmallPicture(encoded->photograph, ".png");
    ASSERT_TRUE(again.ok()) << again.error().message;
    VImage remade = VImage::new_from_buffer(*again, "");
    EXPECT_EQ(remade.width(), c.small_width);
    EXPECT_EQ(remade.height(), c.small_height);
  }
}

}  // namespace
}  // namespace cubbyhold::services::codec
