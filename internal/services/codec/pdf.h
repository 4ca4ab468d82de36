#pragma once

// The picture of a PDF's first page, shown beside a stored document.

#include <optional>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace cubbyhold::services::codec {

// The longer side of a preview, at most.
inline constexpr int kPreviewSide = 640;

struct PdfPreview {
  std::string jpeg;                    // empty when there is none
  std::optional<std::string> problem;  // why there is none: the PDF is encrypted or damaged
};

// Renders the first page of the PDF (and reads no other) as a JPEG of at most kPreviewSide on
// its longer side, on white. A page that would render above the photographs' pixel limit at
// 72 dpi is refused with an error of kind kLimit; a PDF that cannot be opened or rendered has
// no preview and says why (encrypted, when it asks for a password, else damaged). poppler's
// memory is not bounded: the service calls this only in its child process (documents::
// RenderPdfPreviewInChild).
base::Result<PdfPreview> RenderPdfPreview(std::string_view pdf);

}  // namespace cubbyhold::services::codec
