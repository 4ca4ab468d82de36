#include "internal/server/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <boost/url/decode_view.hpp>
#include <boost/url/pct_string_view.hpp>
#include <utility>

#include "internal/base/fd.h"
#include "internal/base/text.h"

namespace cubbyhold::server {

namespace {

std::string ContentType(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".bmp", "image/bmp"},
      {".tif", "image/tiff"},
      {".tiff", "image/tiff"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".pdf", "application/pdf"},
  }};
  size_t dot = name.rfind('.');
  size_t slash = name.rfind('/');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string ext = base::AsciiLower(name.substr(dot));
    for (const auto& [e, type] : kTypes) {
      if (e == ext) return std::string(type);
    }
  }
  return "application/octet-stream";
}

// The decoded relative path, or nothing when the request path is refused.
std::optional<std::pmr::string> RelativePath(std::string_view target_path,
                                             std::pmr::memory_resource* memory) {
  boost::system::result<boost::urls::pct_string_view> pct =
      boost::urls::make_pct_string_view(target_path);
  if (!pct) return std::nullopt;
  std::pmr::string decoded(memory);
  decoded.reserve(target_path.size());
  // The decoding view, not decode(): that one makes a string of its own.
  for (char c : **pct) decoded.push_back(c);

  std::pmr::string rel(memory);
  rel.reserve(decoded.size());
  size_t start = 0;
  while (start <= decoded.size()) {
    size_t slash = decoded.find('/', start);
    std::string_view seg = std::string_view(decoded).substr(
        start, slash == std::string::npos ? std::string::npos : slash - start);
    start = slash == std::string::npos ? decoded.size() + 1 : slash + 1;
    if (seg.empty()) continue;
    // Hidden names include the temporary files of photographs still being stored.
    if (seg.front() == '.') return std::nullopt;
    if (seg.find('\\') != std::string_view::npos || seg.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    if (!rel.empty()) rel += '/';
    rel += seg;
  }
  if (rel.empty()) rel = ".";
  return rel;
}

}  // namespace

StaticFiles::StaticFiles(std::string root) {
  root_fd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

StaticFiles::~StaticFiles() {
  if (root_fd_ >= 0) ::close(root_fd_);
}

std::optional<StaticFiles::File> StaticFiles::Find(std::string_view target_path,
                                                   std::pmr::memory_resource* memory) const {
  if (root_fd_ < 0) return std::nullopt;
  auto rel = RelativePath(target_path, memory);
  if (!rel) return std::nullopt;

  int fd = base::OpenBeneath(root_fd_, rel->c_str(), O_RDONLY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  std::string_view name = *rel;
  if (S_ISDIR(st.st_mode)) {
    // A directory serves its index.html; there are no listings.
    int index = base::OpenBeneath(fd, "index.html", O_RDONLY);
    ::close(fd);
    if (index < 0) return std::nullopt;
    fd = index;
    name = "index.html";
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return std::nullopt;
    }
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return File{http::FileBody(fd, static_cast<std::uint64_t>(st.st_size)), ContentType(name)};
}

}  // namespace cubbyhold::server
