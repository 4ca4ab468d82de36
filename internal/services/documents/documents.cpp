/*
 * Decides from an upload's bytes alone how it is served and which extension it is stored under.
 * Judge checks the size, then the fixed signatures, and only then has PlainText walk the whole
 * content. The Kind it returns also tells Service::Make whether to render a preview.
 */
#include "internal/services/documents/documents.h"

#include "internal/base/text.h"

namespace cubbyhold::services::documents {

namespace {

// The upload's own failings are answered 400, as a photograph beyond its limits is.
base::Error Refused(std::string text) {
  return base::Error{std::move(text), base::ErrorKind::kLimit, {}};
}

bool PlainText(std::string_view data) {
  while (!data.empty()) {
    // NUL is a valid code point in UTF-8, so decoding alone would let it through.
    if (data.front() == '\0') return false;
    auto point = base::FirstCodePoint(data);
    if (!point) return false;
    data.remove_prefix(point->length);
  }
  return true;
}

}  // namespace

base::Result<Kind> Judge(std::string_view data) {
  if (data.size() > kMaxDocumentBytes) {
    return base::Error{"document: a document may take at most 20 MiB", base::ErrorKind::kLimit, {}};
  }
  if (data.empty()) return Refused("document: the file is empty");
  if (data.starts_with("%PDF-")) return Kind{"application/pdf", ".pdf", true};
  if (data.starts_with("\xFF\xD8\xFF")) return Kind{"image/jpeg", ".jpg", false};
  if (data.starts_with("\x89PNG\r\n\x1A\n")) return Kind{"image/png", ".png", false};
  if (data.starts_with("GIF87a") || data.starts_with("GIF89a")) {
    return Kind{"image/gif", ".gif", false};
  }
  // Bytes 4 to 7 hold the RIFF length and are skipped. The size test comes first because substr
  // throws when its start is past the end.
  if (data.size() >= 12 && data.starts_with("RIFF") && data.substr(8, 4) == "WEBP") {
    return Kind{"image/webp", ".webp", false};
  }
  if (PlainText(data)) return Kind{"text/plain; charset=utf-8", ".txt", false};
  return Refused(
      "document: not an accepted type: a PDF, plain UTF-8 text, or a JPEG, PNG, WebP or GIF "
      "picture");
}

}  // namespace cubbyhold::services::documents
