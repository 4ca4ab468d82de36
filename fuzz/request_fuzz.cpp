// Arbitrary bytes as an HTTP request: read with the server's limits, then taken through the
// public-file lookup, CORS and the route table. The public root is a real directory made at
// start, with files, a subdirectory, hidden names and links that stay inside or point out of
// it; a request that ever reads a hidden file or one outside the root stops the run.

#include <stdlib.h>
#include <unistd.h>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/parse_int.h"
#include "internal/server/cors.h"
#include "internal/server/router.h"
#include "internal/server/static_files.h"

namespace {

namespace bhttp = boost::beast::http;
namespace fs = std::filesystem;
using cubbyhold::http::Context;
using cubbyhold::server::Router;

// Text that only files a request must never reach contain.
constexpr std::string_view kForbidden = "FORBIDDEN-CONTENT";

// What a client would receive: the file is sent from its descriptor.
std::string Content(const cubbyhold::http::FileBody& body) {
  std::string out(body.size(), '\0');
  ssize_t n = ::pread(body.fd(), out.data(), out.size(), 0);
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

Router MakeRouter() {
  static const char* kRoutes[][2] = {
      {"POST", "/api/v1/auth/login"},
      {"GET", "/api/v1/auth/check"},
      {"GET", "/api/v1/places"},
      {"GET", "/api/v1/places/tree"},
      {"GET", "/api/v1/places/:placeId<int>"},
      {"GET", "/api/v1/places/:parentPlaceId<int>/nested"},
      {"PUT", "/api/v1/places/:placeId<int>"},
      {"GET", "/api/v1/things/search/:search"},
      {"GET", "/api/v1/things/place/:placeId<int>"},
      {"POST", "/api/v1/tags/:tagId<int>/thing/:thingId<int>"},
      {"GET", "/api/v1/things/notifications/expired"},
      {"GET", "/docs/*"},
      {"GET", "/metrics"},
  };
  Router router;
  for (auto& r : kRoutes) {
    router.Add(r[0], r[1], [](Context&) -> boost::asio::awaitable<cubbyhold::http::HandlerResult> {
      co_return std::nullopt;
    });
  }
  return router;
}

void Write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A temporary directory holding the public root and, beside it, a file outside of it; removed
// again when the process ends.
struct PublicTree {
  fs::path base;
  fs::path root;

  PublicTree() {
    std::string name = (fs::temp_directory_path() / "request-fuzz-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) abort();
    base = name;
    root = base / "public";
    Write(base / "outside.txt", kForbidden);
    Write(root / "index.html", "<p>home</p>");
    Write(root / "app.js", "run()");
    Write(root / "files" / "photo.jpg", "jpeg bytes");
    Write(root / "files" / "with space %.png", "png bytes");
    Write(root / "files" / "caf\xc3\xa9.txt", "utf-8 name");
    Write(root / "files" / ".upload-abc123", kForbidden);
    Write(root / ".env", kForbidden);
    Write(root / ".git" / "config", kForbidden);
    Write(root / "docs" / "index.html", "<p>docs</p>");
    fs::create_symlink("photo.jpg", root / "files" / "alias.jpg");
    fs::create_directory_symlink("../files", root / "docs" / "pictures");
    fs::create_symlink("../outside.txt", root / "out.txt");
    fs::create_symlink((base / "outside.txt").string(), root / "absolute.txt");
    fs::create_directory_symlink("..", root / "up");
    fs::create_directory_symlink(base.string(), root / "base");
  }
  ~PublicTree() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
};

struct Fixture {
  PublicTree tree;
  cubbyhold::server::StaticFiles files{tree.root.string()};
  cubbyhold::server::CORS cors{{"https://a.example,https://*.b.example", ""}};
  Router router = MakeRouter();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Fixture fixture;

  bhttp::request_parser<bhttp::string_body> parser;
  parser.header_limit(4096);
  parser.body_limit(4 * 1024 * 1024);
  parser.eager(true);
  boost::system::error_code ec;
  parser.put(boost::asio::buffer(data, size), ec);
  if (ec || !parser.is_header_done()) return 0;

  auto& req = parser.get();
  std::vector<Context::Header> headers;
  for (const auto& field : req) headers.push_back({field.name_string(), field.value()});
  Context c(req.method_string(), req.target(), std::move(headers), req.body());
  if (auto file = fixture.files.Find(c.Path())) {
    if (Content(file->body).find(kForbidden) != std::string::npos) abort();
  }
  if (fixture.cors.Handle(c)) return 0;
  Router::Match match = fixture.router.Find(c);
  // The integer the router hands over is the one its segment's text says.
  if (match.handler && !c.Param("placeId").empty()) {
    auto parsed = cubbyhold::base::ParseDecimalInt(c.Param("placeId"));
    if (!parsed || *parsed != c.IntParam("placeId")) abort();
  }
  return 0;
}
