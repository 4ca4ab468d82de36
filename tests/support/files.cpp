/*
 * Slurps a file through stream-buffer iterators, in binary mode so bytes arrive untranslated.
 */
#include "tests/support/files.h"

#include <fstream>
#include <iterator>

namespace cubbyhold::testing {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace cubbyhold::testing
