/*
 * Turns request paths into open files beneath one root directory and answers HTTP requests with
 * them. Find cleans the path, opens it relative to the root descriptor, prefers a fresh gzip copy
 * when asked to, and fills in the type, cache rule and validators. AnswerWithFile then compares
 * those validators with the request's headers and sends either the body or a 304. The root
 * descriptor is the only state kept between requests, and Find does not change it.
 */
#include "internal/server/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <boost/url/decode_view.hpp>
#include <boost/url/pct_string_view.hpp>
#include <cstdio>
#include <ctime>
#include <utility>

#include "internal/base/fd.h"
#include "internal/base/text.h"
#include "internal/http/entity_tag.h"

namespace cubbyhold::server {

namespace {

std::string ContentType(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kTypes{{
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
      {".webmanifest", "application/manifest+json"},
  }};
  size_t dot = name.rfind('.');
  size_t slash = name.rfind('/');
  // A dot counts only after the last slash: in "v1.2/readme" it belongs to the directory, so the
  // file gets the fallback type.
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
  // Refuses malformed escapes, such as "%zz" or a "%4" cut short.
  if (!pct) return std::nullopt;
  std::pmr::string decoded(memory);
  // Decoding never lengthens the text, so this one reservation is enough.
  decoded.reserve(target_path.size());
  // The decoding view, not decode(): that one makes a string of its own.
  for (char c : **pct) decoded.push_back(c);

  std::pmr::string rel(memory);
  rel.reserve(decoded.size());
  size_t start = 0;
  // Splitting comes after decoding, so "%2e%2e" is seen as a dot segment and "%2F" as a separator.
  // For "a/b" (size 3) start goes 0, 2, 4, and 4 ends the loop.
  while (start <= decoded.size()) {
    size_t slash = decoded.find('/', start);
    std::string_view seg = std::string_view(decoded).substr(
        start, slash == std::string::npos ? std::string::npos : slash - start);
    start = slash == std::string::npos ? decoded.size() + 1 : slash + 1;
    // Dropping empty segments keeps the result relative: "//a/" becomes "a".
    if (seg.empty()) continue;
    // Hidden names include the temporary files of photographs still being stored.
    if (seg.front() == '.') return std::nullopt;
    if (seg.find('\\') != std::string_view::npos || seg.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    if (!rel.empty()) rel += '/';
    rel += seg;
  }
  // The root path has no segments left; "." opens the root directory itself, whose index.html Find
  // then serves.
  if (rel.empty()) rel = ".";
  return rel;
}

// Texts the build leaves a gzip copy of; other files are not looked for one.
bool Compressible(std::string_view name) {
  for (std::string_view ext : {".js", ".css", ".html", ".svg", ".webmanifest", ".json"}) {
    if (name.ends_with(ext)) return true;
  }
  return false;
}

// The build's names for the bundle and styles: STEM-HASH.EXT with eight of esbuild's hash
// characters, which change with the content.
bool ContentHashed(std::string_view name) {
  const size_t slash = name.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const size_t dot = base.rfind('.');
  // In "main-1A2B3C4D.js" the dot is at 13, so the dash must be at 4 and the hash fills 5 to 12. A
  // dot before position 9 leaves no room for both, and the check keeps the subtraction from
  // wrapping around.
  if (dot == std::string_view::npos || dot < 9 || base[dot - 9] != '-') return false;
  for (char c : base.substr(dot - 8, 8)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// A file of a hashed name never changes, nor does a stored photograph; everything else (the
// page, the service worker, the manifest and icons) is checked again on every use.
std::string_view CacheControl(std::string_view rel) {
  // The maximum age is 365 days of 86400 seconds.
  if (rel.starts_with("app/") && ContentHashed(rel)) return "public, max-age=31536000, immutable";
  if (rel.starts_with("files/")) return "public, max-age=31536000";
  return "no-cache";
}

std::string HttpDate(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char out[40];
  // The result has 29 characters for a four-digit year, as in "Thu, 01 Jan 1970 00:00:00 GMT" for
  // 0.
  const size_t n = std::strftime(out, sizeof(out), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return std::string(out, n);
}

// An HTTP date in its preferred form (IMF-fixdate), or nothing.
std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths{
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::string copy(text);
  char weekday[4] = {}, month[4] = {};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
  // %n is not counted among the seven conversions and is stored only once " GMT" has matched.
  // Comparing it with the length therefore refuses both a missing GMT, which leaves it 0, and
  // trailing text.
  if (std::sscanf(copy.c_str(), "%3s, %2d %3s %4d %2d:%2d:%2d GMT%n", weekday, &day, month, &year,
                  &hour, &minute, &second, &used) != 7 ||
      static_cast<size_t>(used) != copy.size()) {
    return std::nullopt;
  }
  std::tm tm{};
  // Stays -1 when the month matches no name, which refuses the date.
  tm.tm_mon = -1;
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (kMonths[i] == month) tm.tm_mon = static_cast<int>(i);
  }
  if (tm.tm_mon < 0) return std::nullopt;
  tm.tm_mday = day;
  tm.tm_year = year - 1900;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<std::int64_t>(::timegm(&tm));
}

// Hexadecimal seconds, nanoseconds and size: 1024 bytes modified at 1700000000 give
// "6553f100.0-400" in quotes. The suffix keeps the gzip copy's tag distinct from the plain file's.
// Even with every number at full width the tag fits the buffer.
std::string EntityTag(const struct stat& st, bool gzip) {
  char out[80];
  const int n = std::snprintf(out, sizeof(out), "\"%llx.%lx-%llx%s\"",
                              static_cast<unsigned long long>(st.st_mtim.tv_sec),
                              static_cast<unsigned long>(st.st_mtim.tv_nsec),
                              static_cast<unsigned long long>(st.st_size), gzip ? "-gz" : "");
  return std::string(out, static_cast<size_t>(n));
}

// Strictly newer: equal times give false, so a gzip copy stamped the same as its file is still
// used.
bool Newer(const struct stat& a, const struct stat& b) {
  return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec
                                              : a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

}  // namespace

bool AcceptsGzip(std::optional<std::string_view> accept_encoding) {
  if (!accept_encoding) return false;
  // Kept apart so that an entry naming gzip outranks "*" wherever it stands: "gzip;q=0, *" gives
  // false, "*;q=0.5" gives true, and "br" alone sets neither and gives false.
  std::optional<bool> named, any;
  std::string_view list = *accept_encoding;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    const size_t semi = item.find(';');
    const std::string_view coding = base::TrimSpace(item.substr(0, semi));
    // Only a weight of zero refuses a coding: "q=0", "q=0.0", "q=0.000".
    bool refused = false;
    if (semi != std::string_view::npos) {
      std::string_view param = base::TrimSpace(item.substr(semi + 1));
      if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
        param.remove_prefix(2);
        // A weight made up of zeros and dots refuses; "0.001" contains a 1 and accepts.
        refused = !param.empty() && param.find_first_not_of("0.") == std::string_view::npos;
      }
    }
    if (base::IEquals(coding, "gzip") || base::IEquals(coding, "x-gzip")) named = !refused;
    if (coding == "*") any = !refused;
  }
  return named.value_or(any.value_or(false));
}

void AnswerWithFile(http::Context& c, StaticFiles::File file) {
  // Set before the choice below, so that a 304 carries them as well as a 200.
  c.SetHeader("ETag", file.etag);
  c.SetHeader("Last-Modified", file.last_modified);
  c.SetHeader("Cache-Control", file.cache_control);
  if (file.varies) c.AppendHeader("Vary", "Accept-Encoding");
  bool held = false;
  // If-Modified-Since is read only when this header is absent; a tag that does not match is not
  // overruled by a date.
  if (auto tags = c.Get("If-None-Match")) {
    held = http::NamesEntityTag(*tags, file.etag);
  } else if (auto since = c.Get("If-Modified-Since")) {
    const auto date = ParseHttpDate(base::TrimSpace(*since));
    // An unreadable date counts as not held, so the full body is sent.
    held = date && file.modified <= *date;
  }
  if (held) {
    c.status = 304;
    return;
  }
  c.status = 200;
  c.content_type = std::move(file.content_type);
  if (file.gzip) c.SetHeader("Content-Encoding", "gzip");
  c.file = std::move(file.body);
}

StaticFiles::StaticFiles(std::string root) {
  // On failure the descriptor stays negative, and Find then returns nothing for any path.
  root_fd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

StaticFiles::~StaticFiles() {
  if (root_fd_ >= 0) ::close(root_fd_);
}

std::optional<StaticFiles::File> StaticFiles::Find(std::string_view target_path, bool gzip,
                                                   std::pmr::memory_resource* memory) const {
  if (root_fd_ < 0) return std::nullopt;
  auto rel = RelativePath(target_path, memory);
  if (!rel) return std::nullopt;

  int fd = base::OpenBeneath(root_fd_, rel->c_str(), O_RDONLY);
  if (fd < 0) return std::nullopt;
  // Asked of the open descriptor, not the path, so type, size and times belong to the very file
  // that was opened, even if the name is replaced meanwhile.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  std::pmr::string name(*rel, memory);
  if (S_ISDIR(st.st_mode)) {
    // A directory serves its index.html; there are no listings.
    int index = base::OpenBeneath(fd, "index.html", O_RDONLY);
    ::close(fd);
    if (index < 0) return std::nullopt;
    fd = index;
    // From here the name is that of the file sent: "docs" becomes "docs/index.html", so the
    // content type, cache rule and gzip lookup fit the index and not its directory.
    name = name == "." ? "index.html" : name + "/index.html";
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return std::nullopt;
    }
  }
  // Also catches an index.html that is itself a directory.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // Type and cache rule come from the plain name, so they stay right when the gzip copy replaces
  // the body.
  File file{http::FileBody(fd, static_cast<std::uint64_t>(st.st_size)), ContentType(name)};
  file.cache_control = CacheControl(name);
  if (Compressible(name)) {
    // A copy older than its file is left from an earlier build: never sent in its place.
    const std::pmr::string copy = name + ".gz";
    int gz = base::OpenBeneath(root_fd_, copy.c_str(), O_RDONLY);
    struct stat gz_st {};
    if (gz >= 0 && ::fstat(gz, &gz_st) == 0 && S_ISREG(gz_st.st_mode) && !Newer(st, gz_st)) {
      // Set even when the plain file is sent: a shared cache must not give one client's encoding
      // to another.
      file.varies = true;
      if (gzip) {
        file.body = http::FileBody(gz, static_cast<std::uint64_t>(gz_st.st_size));
        file.gzip = true;
        // The tag and date below must describe the bytes sent, which are now the copy's.
        st = gz_st;
        // The body now uses this descriptor, so the close below must pass it by.
        gz = -1;
      }
    }
    if (gz >= 0) ::close(gz);
  }
  file.etag = EntityTag(st, file.gzip);
  file.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  file.last_modified = HttpDate(file.modified);
  return file;
}

}  // namespace cubbyhold::server
