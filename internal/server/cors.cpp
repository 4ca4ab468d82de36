/*
 * Works out which origin a response may name and answers preflight requests. The constructor
 * splits the configured lists once; after that requests only read them. Handle takes the first
 * match from AllowedOrigin, strips line breaks from it and sets the headers. An OPTIONS request
 * ends here, while any other method gets its headers and goes on to the caller's next step.
 */
#include "internal/server/cors.h"

#include <algorithm>

namespace cubbyhold::server {

namespace {

std::string WithoutSpaces(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

// Response headers never carry CR or LF, whatever the request echoed.
std::pmr::string HeaderSafe(std::string_view v, std::pmr::memory_resource* memory) {
  std::pmr::string out(v, memory);
  out.erase(std::remove_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }),
            out.end());
  return out;
}

// "https://*.example.com" admits "https://a.example.com" and "https://a.b.example.com:8443"
// when the pattern's domain carries that port.
bool MatchesWildcard(std::string_view pattern, std::string_view origin) {
  size_t scheme_end = pattern.find("://*.");
  if (scheme_end == std::string_view::npos) return false;
  std::string_view scheme = pattern.substr(0, scheme_end + 3);
  std::string_view domain = pattern.substr(scheme_end + 5);
  if (domain.empty() || !origin.starts_with(scheme)) return false;
  std::string_view host = origin.substr(scheme.size());
  // At least one character and a dot must precede the domain, so "example.com" and ".example.com"
  // both fail.
  if (host.size() <= domain.size() + 1 || !host.ends_with(domain)) return false;
  std::string_view labels = host.substr(0, host.size() - domain.size());
  // Without this check "badexample.com" would pass, because it also ends with "example.com".
  if (labels.back() != '.') return false;
  labels.remove_suffix(1);
  return !labels.empty() && labels.find_first_of("/:") == std::string_view::npos &&
         labels.front() != '.';
}

}  // namespace

CORS::CORS(const CORSConfig& config) {
  std::string origins = WithoutSpaces(config.AllowOrigins);
  if (origins.empty()) origins = "*";
  size_t start = 0;
  for (;;) {
    size_t comma = origins.find(',', start);
    // At the last entry comma is npos, which as a count means the rest of the string. A trailing
    // comma adds an empty entry; it equals only an empty or absent Origin, for which the result is
    // empty anyway.
    origins_.push_back(origins.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  methods_ = WithoutSpaces(config.AllowMethods);
  if (methods_.empty()) methods_ = "GET,POST,HEAD,PUT,DELETE,PATCH";
}

std::string_view CORS::AllowedOrigin(std::string_view origin) const {
  for (const std::string& allowed : origins_) {
    if (allowed == "*") return "*";
    if (allowed == origin || MatchesWildcard(allowed, origin)) return origin;
  }
  return {};
}

bool CORS::Handle(http::Context& c) const {
  const std::pmr::string allow_origin =
      HeaderSafe(AllowedOrigin(c.Get("Origin").value_or("")), c.Memory());
  if (c.Method() != "OPTIONS") {
    // The allowed origin can differ from one request to the next, so caches must keep separate
    // answers per Origin.
    c.AppendHeader("Vary", "Origin");
    c.SetHeader("Access-Control-Allow-Origin", allow_origin);
    return false;
  }
  c.AppendHeader("Vary", "Origin");
  c.AppendHeader("Vary", "Access-Control-Request-Method");
  c.AppendHeader("Vary", "Access-Control-Request-Headers");
  c.SetHeader("Access-Control-Allow-Origin", allow_origin);
  c.SetHeader("Access-Control-Allow-Methods", methods_);
  if (auto headers = c.Get("Access-Control-Request-Headers")) {
    c.SetHeader("Access-Control-Allow-Headers", HeaderSafe(*headers, c.Memory()));
  }
  c.status = 204;
  c.body.clear();
  return true;
}

}  // namespace cubbyhold::server
