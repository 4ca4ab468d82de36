#include "internal/services/codec/pdf.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>
#include <vips/vips8>

#include "internal/services/codec/header.h"

namespace cubbyhold::services::codec {

namespace {

using vips::VImage;

struct BlobUnref {
  void operator()(VipsBlob* b) const { vips_area_unref(reinterpret_cast<VipsArea*>(b)); }
};
using Blob = std::unique_ptr<VipsBlob, BlobUnref>;

// poppler opens an encrypted PDF whose user password is empty; one that asks for a password
// fails to open, and its trailer names the encryption dictionary.
PdfPreview Without(std::string_view pdf) {
  // The process-wide error buffer is only emptied, never read: other requests write to it too.
  vips_error_clear();
  const bool encrypted = pdf.find("/Encrypt") != std::string_view::npos;
  return PdfPreview{{},
                    encrypted ? "the PDF is encrypted: it has no preview"
                              : "the PDF is damaged: it has no preview"};
}

VImage LoadFirstPage(VipsBlob* blob, double scale) {
  return VImage::pdfload_buffer(blob,
                                VImage::option()->set("page", 0)->set("n", 1)->set("scale", scale));
}

}  // namespace

base::Result<PdfPreview> RenderPdfPreview(std::string_view pdf) {
  Blob blob(vips_blob_new(nullptr, pdf.data(), pdf.size()));
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  try {
    // Only the header: the page's size at 72 dpi, nothing rendered yet.
    const VImage page = LoadFirstPage(blob.get(), 1.0);
    width = static_cast<std::uint64_t>(page.width());
    height = static_cast<std::uint64_t>(page.height());
  } catch (const vips::VError&) {
    return Without(pdf);
  }
  if (width * height > kMaxPixels) {
    return base::Error{"document: the first page of the PDF would render at " +
                           std::to_string(width) + "x" + std::to_string(height) +
                           " pixels, above the limit of " + std::to_string(kMaxPixels / 1'000'000) +
                           " megapixels",
                       base::ErrorKind::kLimit,
                       {}};
  }
  const double scale = std::min(
      1.0, static_cast<double>(kPreviewSide) / static_cast<double>(std::max(width, height)));
  try {
    VImage page = LoadFirstPage(blob.get(), scale);
    if (page.has_alpha()) {
      page = page.flatten(VImage::option()->set("background", std::vector<double>{255, 255, 255}));
    }
    page = page.colourspace(VIPS_INTERPRETATION_sRGB).cast(VIPS_FORMAT_UCHAR);
    std::unique_ptr<VipsBlob, BlobUnref> jpeg(
        page.jpegsave_buffer(VImage::option()->set("Q", 85)->set("strip", true)));
    std::size_t size = 0;
    const void* data = vips_blob_get(jpeg.get(), &size);
    return PdfPreview{std::string(static_cast<const char*>(data), size), std::nullopt};
  } catch (const vips::VError&) {
    return Without(pdf);
  }
}

}  // namespace cubbyhold::services::codec
