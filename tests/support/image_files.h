#pragma once

#include <string>
#include <vips/vips8>

namespace cubbyhold::testing {

// The image as a file of the format the suffix names (".jpg", ".png", ".webp"...) holds it.
std::string Encode(const vips::VImage& image, const char* suffix);

}  // namespace cubbyhold::testing
