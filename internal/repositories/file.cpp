#include "internal/repositories/file.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>
#include <vips/vips8>

#include "internal/helpers/random.h"
#include "internal/repositories/lanczos.h"
#include "internal/services/workers/workers.h"

namespace cubbyhold::repositories {

namespace {

using models::MakeError;
using models::Result;
using vips::VImage;

enum class Format { kJpeg, kPng, kGif, kBmp, kTiff };

// Only these five are accepted, whatever else libvips could read.
std::optional<Format> SniffFormat(std::string_view data) {
  if (data.starts_with("\xFF\xD8\xFF")) return Format::kJpeg;
  if (data.starts_with("\x89PNG\r\n\x1A\n")) return Format::kPng;
  if (data.starts_with("GIF87a") || data.starts_with("GIF89a")) return Format::kGif;
  if (data.starts_with("BM")) return Format::kBmp;
  if (data.starts_with(std::string_view("II*\0", 4)) ||
      data.starts_with(std::string_view("MM\0*", 4))) {
    return Format::kTiff;
  }
  return std::nullopt;
}

// The extension of a name: the text after the last "." of its last path element, with the dot.
std::string_view Extension(std::string_view name) {
  std::string_view last = name.substr(name.rfind('/') + 1);
  std::size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : last.substr(dot);
}

std::optional<Format> OutputFormat(std::string_view ext) {
  std::string lower(ext);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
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

void IgnoreLog(const char*, GLogLevelFlags, const char*, void*) {}

// libvips is set up once per process, on first use, from whichever thread comes first.
const Result<void>& VipsReady() {
  static const Result<void> ready = []() -> Result<void> {
    if (VIPS_INIT("cubbyhold") != 0) {
      std::string text = vips_error_buffer();
      vips_error_clear();
      return MakeError("vips: " + text);
    }
    // Every upload is new: caching operations would only hold on to their memory.
    vips_cache_set_max(0);
    // A photograph passes through buffers of several megabytes, allocated on whichever worker
    // and libvips thread runs it. By default the allocator raises its mmap threshold after
    // the first such buffer is freed and then keeps later ones in per-thread arenas: resident
    // memory climbed to about 200 MiB over repeated uploads, against about 60 MiB with the
    // threshold fixed at 1 MiB, at no cost in time.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // Four threads per image take the row pass of a 12-megapixel photograph from about 200 ms
    // to 75 ms; more gain little, and the worker pool already runs uploads side by side.
    vips_concurrency_set(4);
    // Warnings about odd but readable files would otherwise go to standard error.
    g_log_set_handler("VIPS",
                      static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                  G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                      IgnoreLog, nullptr);
    return {};
  }();
  return ready;
}

// The text of a libvips failure on one line; the shared error buffer is emptied so that the
// next failure does not repeat it.
std::string VipsErrorText(const vips::VError& e) {
  std::string_view what = e.what();
  while (!what.empty() && (what.back() == '\n' || what.back() == ' ')) what.remove_suffix(1);
  std::string text;
  for (char c : what) {
    if (c == '\n') {
      text += "; ";
    } else {
      text += c;
    }
  }
  vips_error_clear();
  return text.empty() ? "vips: unknown failure" : text;
}

struct BlobUnref {
  void operator()(VipsBlob* b) const { vips_area_unref(reinterpret_cast<VipsArea*>(b)); }
};
using Blob = std::unique_ptr<VipsBlob, BlobUnref>;

// The decoder reads the upload in place; the data must outlive the image. The whole image is
// decoded (no shrink-on-load), top to bottom, and a truncated file is a failure rather than a
// grey-filled picture.
VImage Load(Format format, std::string_view data) {
  Blob blob(vips_blob_new(nullptr, data.data(), data.size()));
  auto options = VImage::option()
                     ->set("access", VIPS_ACCESS_SEQUENTIAL)
                     ->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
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
Size TargetSize(std::int64_t w, std::int64_t h) {
  if (h >= w) return {static_cast<int>(std::max<std::int64_t>(1, (1600 * w + h) / (2 * h))), 800};
  return {1000, static_cast<int>(std::max<std::int64_t>(1, (2000 * h + w) / (2 * w)))};
}

VImage Scale(VImage image) {
  Size target = TargetSize(image.width(), image.height());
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

// A failed file operation in the form "op path: reason".
models::Error PathError(std::string_view op, const std::string& path, std::error_code ec) {
  return MakeError(std::string(op) + " " + path + ": " + ec.message());
}

models::Error PathError(std::string_view op, const std::string& path, int error) {
  return PathError(op, path, std::error_code(error, std::system_category()));
}

// Writes under a hidden temporary name in the same directory and renames it into place, so the
// name never shows a partly written file.
Result<void> WriteFile(const std::string& path, const void* data, std::size_t size) {
  auto suffix = helpers::GenerateRandomString(16);
  if (!suffix) return suffix.error();
  std::string temp = path.substr(0, path.rfind('/') + 1) + ".upload-" + *suffix;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return PathError("open", path, errno);
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return PathError("write", path, error);
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return PathError("close", path, error);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return PathError("rename", path, error);
  }
  return {};
}

Result<void> Store(const std::string& path, std::string_view data) {
  // The operating system would read the path only up to the first NUL.
  if (path.find('\0') != std::string::npos) return PathError("open", path, EINVAL);
  if (const auto& ready = VipsReady(); !ready) return ready.error();
  std::optional<Format> input = SniffFormat(data);
  if (!input) return MakeError("image: unknown format");
  try {
    VImage image = Load(*input, data);
    std::string_view ext = Extension(path);
    std::optional<Format> output = OutputFormat(ext);
    if (!output) {
      return MakeError(ext.empty() ? std::string("image: unsupported format (no extension)")
                                   : "image: unsupported format \"" + Printable(ext) + "\"");
    }
    Blob encoded = Encode(Scale(ToSrgb(image)), *output);
    std::size_t size = 0;
    const void* bytes = vips_blob_get(encoded.get(), &size);
    return WriteFile(path, bytes, size);
  } catch (const vips::VError& e) {
    return MakeError(VipsErrorText(e));
  }
}

}  // namespace

boost::asio::awaitable<Result<void>> FileRepository::Save(const http::Context&, http::FilePart part,
                                                          std::string name) {
  // A named task: g++ 12 destroys a lambda temporary of a co_await expression twice.
  auto task = [path = root_ + name, data = part.data] { return Store(path, data); };
  co_return co_await services::workers::Shared().Run(std::move(task));
}

boost::asio::awaitable<Result<void>> FileRepository::Delete(std::string name) {
  auto task = [path = root_ + name]() -> Result<void> {
    if (path.find('\0') != std::string::npos) return PathError("remove", path, EINVAL);
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) return PathError("remove", path, ec);
    return {};
  };
  co_return co_await services::workers::Shared().Run(std::move(task));
}

}  // namespace cubbyhold::repositories
