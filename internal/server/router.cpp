/*
 * Matches request paths against registered patterns by a linear scan in which the first fitting
 * route wins. Add turns a pattern into typed segments, and Find splits the request path with the
 * same Split, so both follow the same slash rules. Find hands out pointers into the route list, so
 * the routes must be complete before requests are matched: a later Add can move them.
 */
#include "internal/server/router.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "internal/base/text.h"

namespace cubbyhold::server {

namespace {

// A signed decimal that fits in 64 bits: an optional sign, then at least one digit.
std::optional<int64_t> ReadInt64(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return std::nullopt;
  }
  int64_t v = 0;
  // std::from_chars takes a leading minus but not a plus, so "+42" is parsed as "42". The digit
  // checks above have already ruled out an empty string, which makes front() valid.
  std::string_view parse = (s.front() == '+') ? s.substr(1) : s;
  auto [end, ec] = std::from_chars(parse.data(), parse.data() + parse.size(), v);
  // Overflow ends here: 9223372036854775808 is one too large, so the segment does not count as an
  // integer.
  if (ec != std::errc{} || end != parse.data() + parse.size()) return std::nullopt;
  return v;
}

// Splits "/a/b/" into {"a", "b"}: the leading "/" and one trailing "/" carry no segment.
std::pmr::vector<std::string_view> Split(std::string_view path, std::pmr::memory_resource* memory) {
  // The segments are views into the path, so the path must outlive the result.
  std::pmr::vector<std::string_view> out(memory);
  out.reserve(8);
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // "/" leaves nothing and yields no segments, while "/a//b" yields "a", "" and "b": an inner
  // empty segment is kept.
  if (path.empty()) return out;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string_view::npos ? path.npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

}  // namespace

void Router::Add(std::string_view method, std::string_view pattern, http::Handler handler) {
  Route route{std::string(method), std::string(pattern), {}, std::move(handler)};
  for (std::string_view part : Split(pattern, std::pmr::get_default_resource())) {
    if (part == "*") {
      route.segments.push_back({Segment::kRest, "*"});
    } else if (part.starts_with(':') && part.ends_with("<int>")) {
      // The 6 is one ":" plus the five characters of "<int>": ":thingId<int>" has 13 characters,
      // which leaves the 7 of "thingId".
      route.segments.push_back({Segment::kIntParam, std::string(part.substr(1, part.size() - 6))});
    } else if (part.starts_with(':')) {
      route.segments.push_back({Segment::kParam, std::string(part.substr(1))});
    } else {
      route.segments.push_back({Segment::kLiteral, base::AsciiLower(part)});
    }
  }
  routes_.push_back(std::move(route));
}

Router::Match Router::Find(http::Context& c) const {
  Match match;
  const std::pmr::vector<std::string_view> parts = Split(c.Path(), c.Memory());
  const std::string_view method = c.Method();
  http::Context::Params params(c.Memory());
  http::Context::IntParams ints(c.Memory());
  params.reserve(4);
  for (const Route& route : routes_) {
    // An earlier route may have captured parameters before it failed on a later segment.
    params.clear();
    ints.clear();
    bool ok = true;
    size_t i = 0;
    for (; i < route.segments.size() && ok; ++i) {
      const Segment& seg = route.segments[i];
      // Tested before the length check below, so "*" also matches when nothing is left.
      if (seg.kind == Segment::kRest) {
        std::string_view path = c.Path();
        // The rest of the path after the segments already matched, as sent.
        size_t pos = 0;
        for (size_t k = 0; k < i; ++k) pos = path.find('/', pos + 1);
        std::string_view rest = pos == std::string_view::npos ? "" : path.substr(pos + 1);
        params.emplace_back(seg.text, rest);
        i = route.segments.size();
        break;
      }
      // The path is shorter than the pattern; stopping here keeps parts[i] in range.
      if (i >= parts.size()) {
        ok = false;
        break;
      }
      switch (seg.kind) {
        case Segment::kLiteral:
          ok = base::IEquals(parts[i], seg.text);
          break;
        case Segment::kIntParam:
          if (auto number = ReadInt64(parts[i])) {
            ints.emplace_back(seg.text, *number);
          } else {
            ok = false;
          }
          // An integer parameter is stored twice, as a number and as its text; the ok test below
          // skips the text when parsing failed.
          [[fallthrough]];
        case Segment::kParam:
          if (ok) params.emplace_back(seg.text, parts[i]);
          break;
        case Segment::kRest:
          break;
      }
    }
    // The loop accepts a path that is longer than the pattern, so the lengths are compared here,
    // except for a pattern ending in "*".
    const bool rest_route = !route.segments.empty() && route.segments.back().kind == Segment::kRest;
    if (!ok || (!rest_route && route.segments.size() != parts.size())) continue;
    if (route.method == method || (method == "HEAD" && route.method == "GET")) {
      match.handler = &route.handler;
      // Pointer subtraction gives the index because route refers to the vector's own element, not
      // a copy.
      match.route = static_cast<int>(&route - routes_.data());
      c.SetParams(std::move(params), std::move(ints));
      return match;
    }
    // The scan goes on, since a later route may have the same path under the right method. A
    // successful match can therefore also have path_matched set, so test handler first.
    match.path_matched = true;
  }
  return match;
}

// The entries are views into the stored routes, so a later Add can leave them dangling.
std::vector<Router::Entry> Router::Routes() const {
  std::vector<Entry> out;
  out.reserve(routes_.size());
  for (const Route& route : routes_) out.push_back({route.method, route.pattern});
  return out;
}

}  // namespace cubbyhold::server
