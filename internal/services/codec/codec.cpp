#include "internal/services/codec/codec.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <vips/vips8>

#include "internal/base/text.h"
#include "internal/services/codec/header.h"
#include "internal/services/codec/lanczos.h"

namespace cubbyhold::services::codec {

namespace {

using base::MakeError;
using base::Result;
using vips::VImage;

std::atomic<bool> ready{false};

std::optional<Format> OutputFormat(std::string_view ext) {
  const std::string lower = base::AsciiLower(ext);
  if (lower == ".jpg" || lower == ".jpeg") return Format::kJpeg;
  if (lower == ".png") return Format::kPng;
  if (lower == ".gif") return Format::kGif;
  if (lower == ".tif" || lower == ".tiff") return Format::kTiff;
  if (lower == ".bmp") return Format::kBmp;
  return std::nullopt;
}

// The client chose the extension: printable ASCII is kept, everything else escaped.
std::string Printable(std::string_view s) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string out;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Result<Format> ChooseOutput(std::string_view ext) {
  if (auto format = OutputFormat(ext)) return *format;
  return MakeError(ext.empty() ? std::string("image: unsupported format (no extension)")
                               : "image: unsupported format \"" + Printable(ext) + "\"");
}

void IgnoreLog(const char*, GLogLevelFlags, const char*, void*) {}

struct BlobUnref {
  void operator()(VipsBlob* b) const { vips_area_unref(reinterpret_cast<VipsArea*>(b)); }
};
using Blob = std::unique_ptr<VipsBlob, BlobUnref>;

std::string Bytes(const Blob& blob) {
  std::size_t size = 0;
  const void* data = vips_blob_get(blob.get(), &size);
  return std::string(static_cast<const char*>(data), size);
}

// The decoder reads the upload in place; the data must outlive the image. The whole image is
// decoded (no shrink-on-load), top to bottom; of a GIF or TIFF only the first frame, the
// loaders' default. A truncated or damaged file is a failure rather than a grey-filled picture.
VImage Load(Format format, std::string_view data) {
  Blob blob(vips_blob_new(nullptr, data.data(), data.size()));
  auto options =
      VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_ERROR);
  switch (format) {
    case Format::kJpeg:
      return VImage::jpegload_buffer(blob.get(), options);
    case Format::kPng:
      return VImage::pngload_buffer(blob.get(), options);
    case Format::kGif:
      return VImage::gifload_buffer(blob.get(), options);
    case Format::kTiff:
      return VImage::tiffload_buffer(blob.get(), options);
    case Format::kBmp:
      return VImage::magickload_buffer(blob.get(), options);
  }
  throw vips::VError("image: unknown format");
}

// 8-bit sRGB with three colour bands and, when the upload has one, an alpha band after them.
VImage ToSrgb(VImage image) {
  if (!vips_colourspace_issupported(image.get_image())) {
    image = image.cast(VIPS_FORMAT_UCHAR, VImage::option()->set("shift", true))
                .copy(VImage::option()->set("interpretation", image.bands() < 3
                                                                  ? VIPS_INTERPRETATION_B_W
                                                                  : VIPS_INTERPRETATION_sRGB));
  }
  image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
  if (image.bands() > 4) image = image.extract_band(0, VImage::option()->set("n", 4));
  return image;
}

// Our own Lanczos-3 along one axis, for enlarging: libvips enlarges with bicubic interpolation.
template <class T>
VImage ResampleInMemory(const VImage& in, int width, int height) {
  std::size_t size = 0;
  std::unique_ptr<void, decltype(&g_free)> pixels(in.write_to_memory(&size), g_free);
  const auto* src = static_cast<const T*>(pixels.get());
  int bands = in.bands();
  std::vector<T> out(static_cast<std::size_t>(width) * height * bands);
  if (width != in.width()) {
    lanczos::ResampleRows(src, in.width(), in.height(), bands, out.data(), width);
  } else {
    lanczos::ResampleColumns(src, in.width(), in.height(), bands, out.data(), height);
  }
  VipsImage* image = vips_image_new_from_memory_copy(out.data(), out.size() * sizeof(T), width,
                                                     height, bands, in.format());
  if (!image) throw vips::VError();
  return VImage(image).copy(VImage::option()->set("interpretation", in.interpretation()));
}

VImage Enlarge(const VImage& in, int width, int height) {
  return in.format() == VIPS_FORMAT_FLOAT ? ResampleInMemory<float>(in, width, height)
                                          : ResampleInMemory<std::uint8_t>(in, width, height);
}

// Lanczos-3 along the rows if the width changes, then along the columns if the height does.
// libvips' reduce shrinks with the true kernel when its gap is 0 (no box pre-shrink).
VImage Resample(VImage image, int width, int height) {
  auto lanczos = [] {
    return VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3)->set("gap", 0.0);
  };
  if (width < image.width()) {
    image = image.reduceh(static_cast<double>(image.width()) / width, lanczos());
    // The column pass asks for overlapping bands of rows; computed on demand, the overlaps
    // would be decoded and resampled again and again. Keeping the narrowed image in memory
    // does the row pass once.
    if (height != image.height()) image = image.copy_memory();
  } else if (width > image.width()) {
    image = Enlarge(image, width, image.height());
  }
  if (height < image.height()) {
    image = image.reducev(static_cast<double>(image.height()) / height, lanczos());
  } else if (height > image.height()) {
    image = Enlarge(image, image.width(), height);
  }
  return image;
}

struct Size {
  int width;
  int height;
};

// Landscape: 1000 wide; portrait or square: 800 high; the other side keeps the aspect ratio,
// rounded half up, and at least one pixel. Integer arithmetic keeps the rounding exact.
Size StoredSize(std::int64_t w, std::int64_t h) {
  if (h >= w) return {static_cast<int>(std::max<std::int64_t>(1, (1600 * w + h) / (2 * h))), 800};
  return {1000, static_cast<int>(std::max<std::int64_t>(1, (2000 * h + w) / (2 * w)))};
}

// At most 320 on the longer side, by the same rounding; a smaller picture keeps its size.
Size SmallSize(std::int64_t w, std::int64_t h) {
  if (std::max(w, h) <= 320) return {static_cast<int>(w), static_cast<int>(h)};
  if (h > w) return {static_cast<int>(std::max<std::int64_t>(1, (640 * w + h) / (2 * h))), 320};
  return {320, static_cast<int>(std::max<std::int64_t>(1, (640 * h + w) / (2 * w)))};
}

VImage ScaleTo(VImage image, Size target) {
  if (target.width == image.width() && target.height == image.height()) return image;
  if (!image.has_alpha()) return Resample(image, target.width, target.height);
  // Colour is averaged weighted by coverage, so transparent pixels do not bleed into the rest.
  image = Resample(image.premultiply(), target.width, target.height).unpremultiply();
  return image.rint().cast(VIPS_FORMAT_UCHAR);
}

Blob Encode(VImage image, Format format) {
  if (format == Format::kJpeg) {
    if (image.has_alpha()) {
      image =
          image.flatten(VImage::option()->set("background", std::vector<double>{255, 255, 255}));
    }
  } else if (!image.has_alpha()) {
    image = image.bandjoin_const({255});
  }
  // No metadata is copied: an orientation tag would rotate the stored pixels on display.
  auto options = VImage::option()->set("strip", true);
  switch (format) {
    case Format::kJpeg:
      return Blob(image.jpegsave_buffer(
          options->set("Q", 95)->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON)));
    case Format::kPng:
      return Blob(image.pngsave_buffer(options));
    case Format::kGif:
      return Blob(image.gifsave_buffer(options));
    case Format::kTiff:
      return Blob(
          image.tiffsave_buffer(options->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE)
                                    ->set("predictor", VIPS_FOREIGN_TIFF_PREDICTOR_NONE)));
    case Format::kBmp:
      return Blob(image.magicksave_buffer(options->set("format", "bmp")));
  }
  throw vips::VError("image: unknown format");
}

// libvips keeps one error buffer for the whole process, which concurrent failures of other
// requests write into as well; so a failure's text is made here from what failed, and the
// buffer is only emptied, never read.
base::Error DecodeFailure(Format format) {
  vips_error_clear();
  return MakeError("image: the " + std::string(FormatName(format)) +
                   " data cannot be decoded: it is truncated or damaged");
}

base::Error EncodeFailure(Format format) {
  vips_error_clear();
  return MakeError("image: the photograph cannot be encoded as " + std::string(FormatName(format)));
}

// The upload's format, once its header has been found within the limits.
Result<Format> Admit(std::string_view data) {
  if (!ready.load(std::memory_order_acquire)) return MakeError("image: the codec is not set up");
  std::optional<Format> input = SniffFormat(data);
  if (!input) return MakeError("image: unknown format");
  auto header = ReadHeader(*input, data);
  if (!header) return header.error();
  if (auto within = CheckLimits(*header); !within) return within.error();
  return *input;
}

}  // namespace

Result<void> Init() {
  static const Result<void> done = []() -> Result<void> {
    if (VIPS_INIT("cubbyhold") != 0) {
      std::string text = vips_error_buffer();
      vips_error_clear();
      return MakeError("vips: " + text);
    }
    // Every upload is new: caching operations would only hold on to their memory.
    vips_cache_set_max(0);
    // Four threads per image take the row pass of a 12-megapixel photograph from about 200 ms
    // to 75 ms; more gain little, and the worker pool already runs uploads side by side.
    vips_concurrency_set(4);
    // Warnings about odd but readable files would otherwise go to standard error.
    g_log_set_handler("VIPS",
                      static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                  G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                      IgnoreLog, nullptr);
    ready.store(true, std::memory_order_release);
    return {};
  }();
  return done;
}

Result<Encoded> EncodePhotograph(std::string_view upload, std::string_view extension) {
  auto input = Admit(upload);
  if (!input) return input.error();
  // Decoding and scaling end in memory, so that a failure there is told apart from one of the
  // encoder, and both files are encoded from the same pixels.
  VImage scaled;
  Result<Format> output = Format::kJpeg;
  try {
    VImage image = Load(*input, upload);
    output = ChooseOutput(extension);
    if (!output) return output.error();
    image = ToSrgb(image);
    scaled = ScaleTo(image, StoredSize(image.width(), image.height())).copy_memory();
  } catch (const vips::VError&) {
    return DecodeFailure(*input);
  }
  try {
    Encoded out;
    out.photograph = Bytes(Encode(scaled, *output));
    out.small = Bytes(Encode(ScaleTo(scaled, SmallSize(scaled.width(), scaled.height())), *output));
    return out;
  } catch (const vips::VError&) {
    return EncodeFailure(*output);
  }
}

Result<std::string> EncodeSmallPicture(std::string_view photograph, std::string_view extension) {
  auto input = Admit(photograph);
  if (!input) return input.error();
  auto output = ChooseOutput(extension);
  if (!output) return output.error();
  VImage image;
  try {
    image = ToSrgb(Load(*input, photograph));
    image = ScaleTo(image, SmallSize(image.width(), image.height())).copy_memory();
  } catch (const vips::VError&) {
    return DecodeFailure(*input);
  }
  try {
    return Bytes(Encode(image, *output));
  } catch (const vips::VError&) {
    return EncodeFailure(*output);
  }
}

}  // namespace cubbyhold::services::codec
