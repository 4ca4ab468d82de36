/*
 * Checks an If-None-Match list for a tag by walking it comma by comma, with outer white space and
 * a weak prefix stripped from both sides.
 */
#include "internal/http/entity_tag.h"

#include "internal/base/text.h"

namespace cubbyhold::http {

namespace {

std::string_view Opaque(std::string_view tag) {
  tag = base::TrimSpace(tag);
  if (tag.starts_with("W/")) tag.remove_prefix(2);
  return tag;
}

}  // namespace

bool NamesEntityTag(std::string_view if_none_match, std::string_view etag) {
  const std::string_view wanted = Opaque(etag);
  std::string_view list = if_none_match;
  while (true) {
    const size_t comma = list.find(',');
    // After the last comma, npos makes substr take the rest, so the final item is compared before
    // the loop ends.
    const std::string_view item = Opaque(list.substr(0, comma));
    if (item == "*" || item == wanted) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace cubbyhold::http
