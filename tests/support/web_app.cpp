/*
 * Copies index.html and the entries directly inside app from the source tree into the config's
 * file map, so call it before the config is handed to a ServerProcess. The iterator throws if the
 * app directory does not exist.
 */
#include "tests/support/web_app.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace cubbyhold::testing {

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

void AddWebApp(ServerConfig& config) {
  const fs::path public_dir = fs::path(CUBBYHOLD_SOURCE_DIR) / "web" / "public";
  config.files["web/public/index.html"] = ReadFile(public_dir / "index.html");
  for (const auto& entry : fs::directory_iterator(public_dir / "app")) {
    config.files["web/public/app/" + entry.path().filename().string()] = ReadFile(entry.path());
  }
}

}  // namespace cubbyhold::testing
