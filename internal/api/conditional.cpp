/*
 * Builds an entity tag from a write count and a digest, and turns an already written answer into a
 * 304 when the request holds that tag.
 */
#include "internal/api/conditional.h"

#include <cstdio>

namespace cubbyhold::api {

std::string EntityTag(int64_t writes, std::string_view target, std::string_view zone) {
  // FNV-1a: the same on every instance, so a client moving between them keeps its tags.
  std::uint64_t digest = 14695981039346656037ull;
  const auto add = [&digest](std::string_view text) {
    for (unsigned char ch : text) {
      digest ^= ch;
      digest *= 1099511628211ull;
    }
  };
  add(target);
  // The separator keeps target "/a" with zone "b" apart from target "/ab" with no zone.
  add(std::string_view("\n", 1));
  add(zone);
  // At most 39 characters are written: two quotes, 20 for the count, a hyphen and 16 hex digits.
  char out[64];
  const int n = std::snprintf(out, sizeof(out), "\"%lld-%016llx\"", static_cast<long long>(writes),
                              static_cast<unsigned long long>(digest));
  return std::string(out, static_cast<size_t>(n));
}

void TagAnswer(http::Context& c, int64_t writes) {
  const std::string etag = EntityTag(writes, c.Target(), c.Get("Timezone").value_or(""));
  c.SetHeader("ETag", etag);
  if (const auto held = c.Get("If-None-Match"); held && http::NamesEntityTag(*held, etag)) {
    c.status = 304;
    c.body.clear();
    c.content_type.clear();
  }
}

}  // namespace cubbyhold::api
