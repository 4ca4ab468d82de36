/*
 * Resamples interleaved pixels along one axis with a Lanczos-3 kernel, writing into a buffer the
 * caller has already sized. For each output position a window of normalised weights is computed
 * once, then applied to every row or column, so the trigonometry does not grow with the other
 * dimension. The public functions pick the sample type and hand over to shared templates, which
 * sum in float and convert only when a sample is stored. Source and destination must not overlap,
 * since output is written while input is still being read.
 */
#include "internal/services/codec/lanczos.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace cubbyhold::services::codec::lanczos {

namespace {

constexpr double kLobes = 3.0;

// The limit at zero is given outright, because the quotient would be 0/0 there.
double Sinc(double x) {
  if (x == 0.0) return 1.0;
  double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// The window of one output sample: weights for source samples first, first + 1, ...
struct Window {
  int first = 0;
  std::vector<float> weights;
};

// Both sizes must be positive. Enlarging 4 samples to 8 gives scale 0.5 and support 3; output 0 is
// centred at -0.25, so its window of -3 to 2 is cut to sources 0 to 2.
std::vector<Window> Windows(int in_size, int out_size) {
  double scale = static_cast<double>(in_size) / out_size;
  // Shrinking widens the kernel so that it filters out what the smaller grid cannot hold.
  double stretch = std::max(scale, 1.0);
  double support = kLobes * stretch;
  std::vector<Window> windows(static_cast<std::size_t>(out_size));
  std::vector<double> w;
  for (int i = 0; i < out_size; ++i) {
    // Pixel centres lie at half positions; without both halves the picture would shift against its
    // source.
    double center = (i + 0.5) * scale - 0.5;
    int first = std::max(0, static_cast<int>(std::ceil(center - support)));
    int last = std::min(in_size - 1, static_cast<int>(std::floor(center + support)));
    w.clear();
    double sum = 0;
    for (int j = first; j <= last; ++j) {
      double k = Kernel((j - center) / stretch);
      w.push_back(k);
      sum += k;
    }
    Window& out = windows[static_cast<std::size_t>(i)];
    out.first = first;
    out.weights.reserve(w.size());
    // Dividing by the sum makes the weights add up to 1, so a flat area keeps its value even where
    // the edge cuts the window short.
    for (double k : w) out.weights.push_back(static_cast<float>(sum != 0 ? k / sum : k));
  }
  return windows;
}

// The unused pointer only selects the overload by sample type. Floats keep any overshoot,
// unrounded and unclamped.
float Store(float v, float*) { return v; }

// Rounds half up and clamps; after the clamp, truncation is the floor.
std::uint8_t Store(float v, std::uint8_t*) {
  // Negative kernel lobes can push a sum outside 0 to 255, and converting such a float to a byte
  // would be undefined. 254.6 becomes 255.1, then 255.
  v += 0.5f;
  v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
  return static_cast<std::uint8_t>(v);
}

// The band count is a template argument so that the accumulators stay in registers.
template <int kBands, class T>
void Rows(const T* src, int width, int height, T* dst, int out_width) {
  std::vector<Window> windows = Windows(width, out_width);
  auto in_stride = static_cast<std::size_t>(width) * kBands;
  auto out_stride = static_cast<std::size_t>(out_width) * kBands;
  for (int y = 0; y < height; ++y) {
    const T* row = src + y * in_stride;
    T* out = dst + y * out_stride;
    for (const Window& win : windows) {
      float acc[kBands] = {};
      const T* p = row + static_cast<std::size_t>(win.first) * kBands;
      for (float k : win.weights) {
        for (int b = 0; b < kBands; ++b) acc[b] += k * static_cast<float>(p[b]);
        p += kBands;
      }
      for (int b = 0; b < kBands; ++b) out[b] = Store(acc[b], out);
      out += kBands;
    }
  }
}

// Turns the runtime band count into the template argument; ToSrgb leaves at most four bands.
template <class T>
void Rows(const T* src, int width, int height, int bands, T* dst, int out_width) {
  switch (bands) {
    case 1:
      return Rows<1>(src, width, height, dst, out_width);
    case 2:
      return Rows<2>(src, width, height, dst, out_width);
    case 3:
      return Rows<3>(src, width, height, dst, out_width);
    case 4:
      return Rows<4>(src, width, height, dst, out_width);
  }
  throw std::invalid_argument("lanczos: 1 to 4 bands");
}

template <class T>
void Columns(const T* src, int width, int height, int bands, T* dst, int out_height) {
  std::vector<Window> windows = Windows(height, out_height);
  auto stride = static_cast<std::size_t>(width) * bands;
  std::vector<float> acc(stride);
  for (int y = 0; y < out_height; ++y) {
    const Window& win = windows[static_cast<std::size_t>(y)];
    // The accumulator row is reused, so the previous output row's sums must be cleared first.
    std::fill(acc.begin(), acc.end(), 0.0f);
    const T* row = src + static_cast<std::size_t>(win.first) * stride;
    // Whole rows at a time, so the inner loop runs over contiguous memory.
    for (float k : win.weights) {
      for (std::size_t i = 0; i < stride; ++i) acc[i] += k * static_cast<float>(row[i]);
      row += stride;
    }
    T* out = dst + static_cast<std::size_t>(y) * stride;
    for (std::size_t i = 0; i < stride; ++i) out[i] = Store(acc[i], out);
  }
}

}  // namespace

// The cut at three lobes is needed because the product does not stay zero beyond them. Weights may
// be negative: at 1.5 it is about -0.135.
double Kernel(double x) {
  if (x <= -kLobes || x >= kLobes) return 0.0;
  return Sinc(x) * Sinc(x / kLobes);
}

void ResampleRows(const std::uint8_t* src, int width, int height, int bands, std::uint8_t* dst,
                  int out_width) {
  Rows(src, width, height, bands, dst, out_width);
}

void ResampleRows(const float* src, int width, int height, int bands, float* dst, int out_width) {
  Rows(src, width, height, bands, dst, out_width);
}

void ResampleColumns(const std::uint8_t* src, int width, int height, int bands, std::uint8_t* dst,
                     int out_height) {
  Columns(src, width, height, bands, dst, out_height);
}

void ResampleColumns(const float* src, int width, int height, int bands, float* dst,
                     int out_height) {
  Columns(src, width, height, bands, dst, out_height);
}

}  // namespace cubbyhold::services::codec::lanczos
