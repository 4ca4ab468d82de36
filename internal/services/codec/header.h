#pragma once

// What a photograph's header declares, read before anything is decoded, and the limits an
// upload must keep: a few hundred bytes can declare billions of pixels.

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/base/result.h"

namespace cubbyhold::services::codec {

enum class Format { kJpeg, kPng, kGif, kBmp, kTiff };

// The largest canvas or frame a photograph may declare, and the most memory its decode may need.
inline constexpr std::uint64_t kMaxPixels = 100'000'000;
inline constexpr std::uint64_t kMaxDecodeBytes = std::uint64_t{512} << 20;

// The format by its magic bytes; only these five are accepted, whatever else libvips could read.
std::optional<Format> SniffFormat(std::string_view data);

// The name of a format as the texts show it: "JPEG", "PNG", ...
std::string_view FormatName(Format format);

struct Header {
  std::uint64_t width = 0;  // of the first frame, as the decoder will see it
  std::uint64_t height = 0;
  std::uint64_t frames = 0;
  // The largest of the canvas and every frame (for a GIF, the canvas grown to hold each frame).
  std::uint64_t largest_pixels = 0;
  // What the decoder holds at once for the first frame: the whole frame for the formats that
  // cannot be read row by row (GIF, BMP, interlaced PNG, progressive JPEG), a band of rows
  // otherwise.
  std::uint64_t decode_bytes = 0;
};

// Reads the dimensions, frame count and decoder memory from the header. A header that cannot
// be read is an error; a truncated body after a readable header is left to the decoder.
base::Result<Header> ReadHeader(Format format, std::string_view data);

// Refuses a header beyond kMaxPixels or kMaxDecodeBytes, with a text that says which.
base::Result<void> CheckLimits(const Header& header);

}  // namespace cubbyhold::services::codec
