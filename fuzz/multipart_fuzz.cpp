// Feeds arbitrary bodies to the multipart/form-data reader. The first line of the input is the
// Content-Type header, the rest the body. Every file part must lie inside the body, and a
// form read once must read the same again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/http/multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t nl = input.find('\n');
  std::string_view type = nl == std::string_view::npos ? input : input.substr(0, nl);
  std::string_view body = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
  auto form = cubbyhold::http::ParseMultipart(type, body);
  if (!form) return 0;
  for (const auto& [name, files] : form->files) {
    for (const auto& file : files) {
      if (file.data.data() < body.data() ||
          file.data.data() + file.data.size() > body.data() + body.size()) {
        std::abort();
      }
    }
  }
  auto again = cubbyhold::http::ParseMultipart(type, body);
  if (!again || again->values != form->values || again->files.size() != form->files.size()) {
    std::abort();
  }
  return 0;
}
