/*
 * Encodes images in memory through libvips, copying its buffer into a string before g_free
 * releases it.
 */
#include "tests/support/image_files.h"

namespace cubbyhold::testing {

std::string Encode(const vips::VImage& image, const char* suffix) {
  void* data = nullptr;
  size_t size = 0;
  image.write_to_buffer(suffix, &data, &size);
  std::string out(static_cast<const char*>(data), size);
  g_free(data);
  return out;
}

}  // namespace cubbyhold::testing
