// Feeds arbitrary bytes after a PDF header to the document path's judge and to the preview of a
// PDF's first page as the service makes it, in the child process beside this binary. A PDF is
// always accepted as one; its preview is either refused for its size, memory or time, or a JPEG
// of at most the preview side, or missing with the reason why, never both.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vips/vips8>

#include "internal/services/codec/codec.h"
#include "internal/services/codec/pdf.h"
#include "internal/services/documents/documents.h"
#include "internal/services/documents/pdf_child.h"

namespace codec = cubbyhold::services::codec;
namespace documents = cubbyhold::services::documents;

namespace {
documents::ChildLimits limits;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!codec::Init()) std::abort();
  limits.helper = documents::HelperBesideExecutable();
  limits.time = std::chrono::seconds(5);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string pdf = "%PDF-";
  pdf.append(reinterpret_cast<const char*>(data), size);
  auto kind = documents::Judge(pdf);
  if (!kind || !kind->pdf) std::abort();
  auto preview = documents::RenderPdfPreviewInChild(pdf, limits);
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
