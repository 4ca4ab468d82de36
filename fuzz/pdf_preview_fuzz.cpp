// Feeds arbitrary bytes after a PDF header to the document path's judge and the preview of a
// PDF's first page. A PDF is always accepted as one; its preview is either refused for its
// size, or a JPEG of at most the preview side, or missing with the reason why, never both.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vips/vips8>

#include "internal/services/codec/codec.h"
#include "internal/services/codec/pdf.h"
#include "internal/services/documents/documents.h"

namespace codec = cubbyhold::services::codec;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!codec::Init()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string pdf = "%PDF-";
  pdf.append(reinterpret_cast<const char*>(data), size);
  auto kind = cubbyhold::services::documents::Judge(pdf);
  if (!kind || !kind->pdf) std::abort();
  auto preview = codec::RenderPdfPreview(pdf);
  if (!preview) {
    if (preview.error().kind != cubbyhold::base::ErrorKind::kLimit) std::abort();
    return 0;
  }
  if (preview->jpeg.empty() == !preview->problem) std::abort();
  if (preview->jpeg.empty()) return 0;
  if (!preview->jpeg.starts_with("\xFF\xD8\xFF")) std::abort();
  try {
    auto image = vips::VImage::new_from_buffer(preview->jpeg, "");
    if (std::max(image.width(), image.height()) > codec::kPreviewSide) std::abort();
  } catch (const vips::VError&) {
    std::abort();
  }
  return 0;
}
