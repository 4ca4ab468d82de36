#include "internal/api/v1/thing/search_text.h"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>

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
  for (size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      const bool ok = (b0 >= 'A' && b0 <= 'Z') || (b0 >= 'a' && b0 <= 'z') ||
                      (b0 >= '0' && b0 <= '9') || b0 == ' ';
      if (!ok) return false;
      ++i;
      continue;
    }
    // Every admitted non-ASCII character takes two bytes, so any other lead byte, a truncated
    // sequence or a byte that does not continue one cannot match.
    if (b0 < 0xC2 || b0 > 0xDF || i + 1 >= text.size()) return false;
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    if ((b1 & 0xC0) != 0x80) return false;
    const unsigned cp = ((b0 & 0x1Fu) << 6) | (b1 & 0x3Fu);
    if (cp < 0x0410 || cp > 0x044F) return false;
    i += 2;
  }
  return true;
}

std::size_t CodePoints(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace cubbyhold::api::v1::thing
