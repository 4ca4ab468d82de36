/*
 * Converts between bytes and Base64 through OpenSSL's block calls, sizing each buffer generously
 * first and cutting it to the real length afterwards; the URL form is the standard one with its
 * padding stripped and two characters swapped.
 */
#include "internal/base/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>

namespace cubbyhold::base {

std::string Base64Encode(std::string_view bytes) {
  // Each started group of three bytes becomes four characters, and EVP_EncodeBlock also writes a
  // closing NUL: 4 bytes give 8 characters, so 9 are reserved.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Base64UrlEncode(std::string_view bytes) {
  std::string out = Base64Encode(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  // OpenSSL counts lengths in an int.
  if (text.size() > INT_MAX) return std::nullopt;
  std::string out(3 * (text.size() / 4) + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the bytes that the padding stands for; they are not data.
  const size_t data_end = text.find_last_not_of('=');
  const size_t padding =
      data_end == std::string_view::npos ? text.size() : text.size() - data_end - 1;
  // "TQ==" decodes to 3 bytes, 2 of them padding, which leaves 1. A group never stands for fewer
  // than one byte, hence the cap.
  out.resize(static_cast<size_t>(n) - std::min<size_t>(padding, 2));
  return out;
}

}  // namespace cubbyhold::base
