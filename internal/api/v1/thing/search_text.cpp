/*
 * Decoding comes first and the character check second, so a malformed escape, decoded to an empty
 * text, is refused by the same test that refuses empty input.
 */
#include "internal/api/v1/thing/search_text.h"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>

#include "internal/base/text.h"

namespace cubbyhold::api::v1::thing {

std::string DecodeQueryComponent(std::string_view raw) {
  auto encoded = boost::urls::make_pct_string_view(raw);
  if (!encoded) return {};
  boost::urls::encoding_opts opts;
  opts.space_as_plus = true;
  return encoded->decode(opts);
}

bool IsSearchText(std::string_view text) {
  if (text.empty()) return false;
  for (std::size_t i = 0; i < text.size();) {
    const auto cp = base::FirstCodePoint(text.substr(i));
    if (!cp) return false;
    const char32_t c = cp->value;
    // ASCII letters, digits and the space, and the basic Cyrillic letters А to я.
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == ' ' || (c >= 0x0410 && c <= 0x044F);
    if (!ok) return false;
    // Steps over the whole sequence, 2 bytes for a Cyrillic letter, so the next pass starts at a
    // character's first byte.
    i += cp->length;
  }
  return true;
}

std::size_t CodePoints(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    // Continuation bytes have the form 10xxxxxx and are skipped: "Дом" is 6 bytes but counts 3.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace cubbyhold::api::v1::thing
