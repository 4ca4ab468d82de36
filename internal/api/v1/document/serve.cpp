#include "internal/api/v1/document/serve.h"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace cubbyhold::api::v1::document {

std::string Disposition(std::string_view content_type, std::string_view title) {
  const bool shown = content_type == "application/pdf" || content_type.starts_with("image/");
  std::string ascii;
  for (const char ch : title) {
    const auto u = static_cast<unsigned char>(ch);
    ascii += (u >= 32 && u < 127 && ch != '"' && ch != '\\') ? ch : '_';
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
  const int fd = file.fd.release();
  c.file.emplace(fd, file.size);
}

}  // namespace cubbyhold::api::v1::document
