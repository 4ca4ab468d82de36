#pragma once

// The preview of a PDF's first page made by a child process (cubbyhold-pdf-preview), whose
// memory and time are watched: poppler can take gigabytes over a few hundred damaged bytes.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/base/result.h"
#include "internal/services/codec/pdf.h"

namespace cubbyhold::services::documents {

struct ChildLimits {
  std::string helper;                               // the path of cubbyhold-pdf-preview
  std::uint64_t memory = std::uint64_t{512} << 20;  // resident bytes at most
  std::chrono::milliseconds time{15000};            // from start to end
};

// The helper beside the running executable.
std::string HelperBesideExecutable();

// What codec::RenderPdfPreview answers, from the child. A child beyond its limits is ended and
// the PDF refused (kind kLimit); one that ends in any other way without an answer is taken for
// a damaged PDF. Blocks the calling thread (a worker lane's) until the child has ended.
base::Result<codec::PdfPreview> RenderPdfPreviewInChild(std::string_view pdf,
                                                        const ChildLimits& limits);

}  // namespace cubbyhold::services::documents
