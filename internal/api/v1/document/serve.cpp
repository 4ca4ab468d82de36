/*
 * Prepares the answer for a stored document: one function builds the Content-Disposition text from
 * type and title, the other puts it on the response with the protective headers and passes the
 * open descriptor to the context.
 */
#include "internal/api/v1/document/serve.h"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "internal/base/text.h"

namespace cubbyhold::api::v1::document {

std::string Disposition(std::string_view content_type, std::string_view title) {
  const bool shown = content_type == "application/pdf" || content_type.starts_with("image/");
  // One "_" for each character that is not printable ASCII, or a quote or a backslash.
  std::string ascii;
  for (std::string_view rest = title; !rest.empty();) {
    const auto u = static_cast<unsigned char>(rest.front());
    const auto point = base::FirstCodePoint(rest);
    ascii += (u >= 32 && u < 127 && u != '"' && u != '\\') ? rest.front() : '_';
    // A malformed byte is dropped alone, so the loop still advances. A two-byte "é" leaves as one
    // step and gives one "_".
    rest.remove_prefix(point ? point->length : 1);
  }
  return std::string(shown ? "inline" : "attachment") + "; filename=\"" + ascii +
         "\"; filename*=UTF-8''" + boost::urls::encode(title, boost::urls::unreserved_chars);
}

void SendStored(http::Context& c, repositories::OpenedFile file, std::string_view content_type,
                std::string_view disposition) {
  c.content_type = std::string(content_type);
  c.SetHeader("Content-Disposition", disposition);
  c.SetHeader("Content-Security-Policy", "sandbox");
  c.SetHeader("X-Content-Type-Options", "nosniff");
  c.SetHeader("Cache-Control", "private, no-store");
  // The descriptor is released from `file` first, so that c.file takes it over.
  const int fd = file.fd.release();
  c.file.emplace(fd, file.size);
}

}  // namespace cubbyhold::api::v1::document
