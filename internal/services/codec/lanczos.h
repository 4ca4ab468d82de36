#pragma once

// Lanczos-3 resampling of interleaved pixel rows, one axis at a time.
//
// Kernel sinc(x)·sinc(x/3) for |x| < 3, widened by the scale factor when shrinking. Output
// sample i sits over source position (i + 0.5)·in/out − 0.5, so the image's edges line up
// before and after. Near an edge the window is cut at the image and the remaining weights
// renormalised to sum to one.

#include <cstdint>

namespace cubbyhold::services::codec::lanczos {

// The Lanczos-3 kernel value at x.
double Kernel(double x);

// src holds height rows of width pixels with `bands` (1 to 4) interleaved channels; dst receives
// height rows of out_width pixels. 8-bit samples are rounded to the nearest value and clamped.
void ResampleRows(const std::uint8_t* src, int width, int height, int bands, std::uint8_t* dst,
                  int out_width);
void ResampleRows(const float* src, int width, int height, int bands, float* dst, int out_width);

// As above along the columns: dst receives out_height rows of width pixels.
void ResampleColumns(const std::uint8_t* src, int width, int height, int bands, std::uint8_t* dst,
                     int out_height);
void ResampleColumns(const float* src, int width, int height, int bands, float* dst,
                     int out_height);

}  // namespace cubbyhold::services::codec::lanczos
