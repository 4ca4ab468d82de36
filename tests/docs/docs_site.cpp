// Writes everything the service serves under /docs/ into DIR/docs/, exactly as ServeDocs answers
// it, so that the Node checks can validate the document and load the viewer from a plain
// static server.
//   cubbyhold_docs_site DIR

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/http/context.h"
#include "internal/server/docs.h"

namespace {

bool WriteServed(const std::filesystem::path& dir, const std::string& name) {
  const std::string target = "/docs/" + name;
  cubbyhold::http::Context c("GET", target, {}, "");
  if (auto failure = cubbyhold::server::ServeDocs(c, name); failure || c.status != 200) {
    std::fprintf(stderr, "GET %s did not answer 200\n", target.c_str());
    return false;
  }
  std::ofstream out(dir / name, std::ios::binary);
  out << c.body;
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "docs";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  std::vector<std::string> names = {"doc.json", "index.html"};
  for (const auto& file : cubbyhold::server::EmbeddedViewerFiles()) {
    names.emplace_back(file.name);
  }
  for (const auto& name : names) {
    if (!WriteServed(dir, name)) return 1;
  }
  return 0;
}
