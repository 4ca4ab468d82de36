/*
 * Walks the source tree's web/public and stores each regular file's bytes in the config under its
 * relative path, leaving out the top-level files directory. Without index.html it returns false
 * and leaves the config unchanged.
 */
#include "tests/support/web_public.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace cubbyhold::testing {

namespace fs = std::filesystem;

bool AddBuiltWebApp(ServerConfig& config) {
  const fs::path public_dir = fs::path(CUBBYHOLD_SOURCE_DIR) / "web" / "public";
  if (!fs::exists(public_dir / "index.html")) return false;
  for (const auto& entry : fs::recursive_directory_iterator(public_dir)) {
    const fs::path rel = fs::relative(entry.path(), public_dir);
    if (!entry.is_regular_file() || *rel.begin() == "files") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    config.files[(fs::path("web/public") / rel).string()] = text.str();
  }
  return true;
}

}  // namespace cubbyhold::testing
