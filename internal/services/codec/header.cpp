#include "internal/services/codec/header.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_set>

namespace cubbyhold::services::codec {

namespace {

using base::MakeError;
using base::Result;

// Bounds-checked reads of unsigned integers at byte offsets.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}

  bool Has(std::uint64_t at, std::uint64_t n) const {
    return at <= data_.size() && n <= data_.size() - at;
  }
  std::uint32_t U8(std::uint64_t at) const { return static_cast<unsigned char>(data_[at]); }
  std::uint32_t U16(std::uint64_t at, bool big) const {
    return big ? U8(at) << 8 | U8(at + 1) : U8(at) | U8(at + 1) << 8;
  }
  std::uint32_t U32(std::uint64_t at, bool big) const {
    return big ? U16(at, true) << 16 | U16(at + 2, true)
               : U16(at, false) | U16(at + 2, false) << 16;
  }
  std::uint64_t size() const { return data_.size(); }

 private:
  std::string_view data_;
};

// Products of declared sizes saturate instead of wrapping around.
std::uint64_t Mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? UINT64_MAX : out;
}
std::uint64_t Mul(std::uint64_t a, std::uint64_t b, std::uint64_t c) { return Mul(Mul(a, b), c); }

base::Error Unreadable(Format format) {
  return MakeError("image: the " + std::string(FormatName(format)) + " header cannot be read");
}

// Rows a decoder that streams keeps in flight: generously a few hundred.
constexpr std::uint64_t kStreamedRows = 256;

Result<Header> JpegHeader(const Bytes& b) {
  Header h;
  bool progressive = false;
  std::uint64_t components = 0, sampling = 0, max_h = 1, max_v = 1;
  std::uint64_t pos = 2;
  while (true) {
    // Markers may be padded with any number of 0xFF bytes.
    if (!b.Has(pos, 1) || b.U8(pos) != 0xFF) return Unreadable(Format::kJpeg);
    while (b.Has(pos, 1) && b.U8(pos) == 0xFF) ++pos;
    if (!b.Has(pos, 1)) return Unreadable(Format::kJpeg);
    std::uint32_t marker = b.U8(pos++);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    if (marker == 0xD9 || !b.Has(pos, 2)) return Unreadable(Format::kJpeg);
    std::uint64_t length = b.U16(pos, true);
    if (length < 2 || !b.Has(pos, length)) return Unreadable(Format::kJpeg);
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 8) return Unreadable(Format::kJpeg);
      h.height = b.U16(pos + 3, true);
      h.width = b.U16(pos + 5, true);
      components = b.U8(pos + 7);
      if (length < 8 + 3 * components) return Unreadable(Format::kJpeg);
      for (std::uint64_t i = 0; i < components; ++i) {
        std::uint64_t factors = b.U8(pos + 8 + 3 * i + 1);
        max_h = std::max<std::uint64_t>(max_h, factors >> 4);
        max_v = std::max<std::uint64_t>(max_v, factors & 15);
        sampling += (factors >> 4) * (factors & 15);
      }
      progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
    }
    if (marker == 0xDA) {
      if (components == 0) return Unreadable(Format::kJpeg);
      // A progressive file, or a sequential one whose first scan does not carry every
      // component, is decoded through a buffer of every coefficient of the image: two bytes
      // per sample of each component at its own resolution.
      const bool whole = progressive || b.U8(pos + 2) != components;
      const std::uint64_t pixels = Mul(h.width, h.height);
      h.decode_bytes = whole ? Mul(pixels, 2 * sampling) / (max_h * max_v)
                             : Mul(h.width, kStreamedRows, components);
      break;
    }
    pos += length;
  }
  h.frames = 1;
  h.largest_pixels = Mul(h.width, h.height);
  return h;
}

Result<Header> PngHeader(const Bytes& b) {
  if (!b.Has(8, 25) || b.U32(8, true) != 13) return Unreadable(Format::kPng);
  Header h;
  h.width = b.U32(16, true);
  h.height = b.U32(20, true);
  const std::uint64_t depth = b.U8(24) == 16 ? 2 : 1;
  std::uint64_t bands = 4;  // a palette may become RGBA
  switch (b.U8(25)) {
    case 0:
      bands = 1;
      break;
    case 2:
      bands = 3;
      break;
    case 4:
      bands = 2;
      break;
  }
  const bool interlaced = b.U8(28) != 0;
  h.frames = 1;
  h.largest_pixels = Mul(h.width, h.height);
  // An interlaced image is only complete after its last pass, so it is read whole.
  h.decode_bytes =
      Mul(interlaced ? h.height : std::min(h.height, kStreamedRows), h.width, bands * depth);
  return h;
}

// Sub-blocks: a length byte and that many bytes, up to a length of 0.
std::uint64_t SkipSubBlocks(const Bytes& b, std::uint64_t pos) {
  while (b.Has(pos, 1)) {
    std::uint64_t n = b.U8(pos);
    pos += 1 + n;
    if (n == 0) break;
  }
  return pos;
}

Result<Header> GifHeader(const Bytes& b) {
  if (!b.Has(0, 13)) return Unreadable(Format::kGif);
  Header h;
  // The decoder grows the canvas to hold every frame.
  std::uint64_t canvas_w = b.U16(6, false), canvas_h = b.U16(8, false);
  std::uint64_t largest_frame = 0;
  std::uint64_t pos = 13;
  if (b.U8(10) & 0x80) pos += 3u << ((b.U8(10) & 7) + 1);
  while (b.Has(pos, 1)) {
    std::uint32_t block = b.U8(pos);
    if (block == 0x21) {
      pos = SkipSubBlocks(b, pos + 2);
    } else if (block == 0x2C) {
      if (!b.Has(pos, 10)) break;
      std::uint64_t left = b.U16(pos + 1, false), top = b.U16(pos + 3, false);
      std::uint64_t w = b.U16(pos + 5, false), fh = b.U16(pos + 7, false);
      std::uint32_t flags = b.U8(pos + 9);
      canvas_w = std::max(canvas_w, left + w);
      canvas_h = std::max(canvas_h, top + fh);
      largest_frame = std::max(largest_frame, w * fh);
      ++h.frames;
      pos += 10;
      if (flags & 0x80) pos += 3u << ((flags & 7) + 1);
      pos = SkipSubBlocks(b, pos + 1);  // after the LZW code size
    } else {
      break;  // the trailer, or bytes the decoder will judge
    }
  }
  h.width = canvas_w;
  h.height = canvas_h;
  h.largest_pixels = std::max(canvas_w * canvas_h, largest_frame);
  // The decoder's canvas and the frame handed on, four bytes a pixel each.
  h.decode_bytes = h.largest_pixels * 8;
  return h;
}

Result<Header> BmpHeader(const Bytes& b) {
  if (!b.Has(14, 4)) return Unreadable(Format::kBmp);
  Header h;
  if (b.U32(14, false) == 12) {
    if (!b.Has(18, 8)) return Unreadable(Format::kBmp);
    h.width = b.U16(18, false);
    h.height = b.U16(20, false);
  } else {
    if (!b.Has(18, 12)) return Unreadable(Format::kBmp);
    auto width = static_cast<std::int32_t>(b.U32(18, false));
    auto height = static_cast<std::int32_t>(b.U32(22, false));
    // A negative height stores the rows top-down.
    h.width = width < 0 ? 0 : static_cast<std::uint64_t>(width);
    h.height = height < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(height))
                          : static_cast<std::uint64_t>(height);
  }
  h.frames = 1;
  h.largest_pixels = Mul(h.width, h.height);
  // BMP goes through ImageMagick, which holds the whole image at 16 bits for each of four
  // channels, and libvips copies it out at one byte a channel.
  h.decode_bytes = Mul(h.largest_pixels, 12);
  return h;
}

Result<Header> TiffHeader(const Bytes& b) {
  if (!b.Has(0, 8)) return Unreadable(Format::kTiff);
  const bool big = b.U8(0) == 'M';
  Header h;
  std::uint64_t offset = b.U32(4, big);
  std::unordered_set<std::uint64_t> seen;
  // A directory chain may loop; the decoder reads the first directory only, and a file with
  // more pages than this is not a photograph.
  constexpr std::size_t kMaxDirectories = 1024;
  while (offset != 0 && seen.size() < kMaxDirectories && seen.insert(offset).second) {
    if (!b.Has(offset, 2)) break;
    const std::uint64_t entries = b.U16(offset, big);
    if (!b.Has(offset + 2, entries * 12 + 4)) break;
    std::uint64_t width = 0, height = 0, samples = 1, bits = 1, strip_rows = 0, tile_w = 0,
                  tile_h = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
      const std::uint64_t e = offset + 2 + i * 12;
      const std::uint32_t tag = b.U16(e, big), type = b.U16(e + 2, big);
      const std::uint64_t count = b.U32(e + 4, big);
      // A SHORT or LONG value held in the entry itself; for BitsPerSample, whose values may
      // sit elsewhere, the first of them.
      std::uint64_t value = 0;
      if (type == 3) {
        std::uint64_t at = e + 8;
        if (count > 2) at = b.U32(e + 8, big);
        value = b.Has(at, 2) ? b.U16(at, big) : 0;
      } else if (type == 4) {
        std::uint64_t at = count > 1 ? b.U32(e + 8, big) : e + 8;
        value = b.Has(at, 4) ? b.U32(at, big) : 0;
      }
      switch (tag) {
        case 256:
          width = value;
          break;
        case 257:
          height = value;
          break;
        case 258:
          bits = value;
          break;
        case 277:
          samples = value;
          break;
        case 278:
          strip_rows = value;
          break;
        case 322:
          tile_w = value;
          break;
        case 323:
          tile_h = value;
          break;
      }
    }
    if (h.frames == 0) {
      h.width = width;
      h.height = height;
      // The decoder reads a strip, or a row of tiles, at a time.
      std::uint64_t rows = tile_w && tile_h ? tile_h : strip_rows;
      if (rows == 0 || rows > height) rows = height;
      const std::uint64_t row_bytes =
          Mul(std::max(width, tile_w), samples, std::max<std::uint64_t>(bits, 8)) / 8;
      h.decode_bytes = Mul(rows, row_bytes, 2);
    }
    ++h.frames;
    h.largest_pixels = std::max(h.largest_pixels, Mul(width, height));
    offset = b.U32(offset + 2 + entries * 12, big);
  }
  if (h.frames == 0) return Unreadable(Format::kTiff);
  return h;
}

}  // namespace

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

std::string_view FormatName(Format format) {
  switch (format) {
    case Format::kJpeg:
      return "JPEG";
    case Format::kPng:
      return "PNG";
    case Format::kGif:
      return "GIF";
    case Format::kBmp:
      return "BMP";
    case Format::kTiff:
      return "TIFF";
  }
  return "image";
}

Result<Header> ReadHeader(Format format, std::string_view data) {
  Bytes b(data);
  switch (format) {
    case Format::kJpeg:
      return JpegHeader(b);
    case Format::kPng:
      return PngHeader(b);
    case Format::kGif:
      return GifHeader(b);
    case Format::kBmp:
      return BmpHeader(b);
    case Format::kTiff:
      return TiffHeader(b);
  }
  return Unreadable(format);
}

Result<void> CheckLimits(const Header& header) {
  if (header.largest_pixels > kMaxPixels) {
    return MakeError("image: the header declares " +
                     std::to_string((header.largest_pixels + 999'999) / 1'000'000) +
                     " megapixels, more than the " + std::to_string(kMaxPixels / 1'000'000) +
                     " a photograph may have");
  }
  if (header.decode_bytes > kMaxDecodeBytes) {
    return MakeError("image: decoding would need " +
                     std::to_string((header.decode_bytes + (1 << 20) - 1) >> 20) +
                     " MiB, more than the " + std::to_string(kMaxDecodeBytes >> 20) +
                     " MiB a photograph may take");
  }
  return {};
}

}  // namespace cubbyhold::services::codec
