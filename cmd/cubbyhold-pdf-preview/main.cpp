// cubbyhold-pdf-preview: renders the first page of the PDF on standard input, for the service,
// which runs it as a child process of its own. poppler can take gigabytes of memory over a few
// hundred damaged bytes; in a process of its own, the service watches its memory and time and
// ends it, and nothing else is lost.
//
// Standard output: one byte, then its payload.
//   P JPEG   the preview
//   E        the PDF is encrypted
//   D        the PDF is damaged
//   L TEXT   the page is beyond the pixel limit; TEXT says how
// Exit status 0 when one of these was written, 1 otherwise.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "internal/services/codec/codec.h"
#include "internal/services/codec/pdf.h"
#include "internal/services/documents/documents.h"

namespace {

bool WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main() {
  namespace codec = cubbyhold::services::codec;
  std::string pdf;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 1;
    if (n == 0) break;
    pdf.append(block, static_cast<std::size_t>(n));
    if (pdf.size() > cubbyhold::services::documents::kMaxDocumentBytes) return 1;
  }
  if (!codec::Init()) return 1;
  auto preview = codec::RenderPdfPreview(pdf);
  if (!preview) return WriteAll("L" + preview.error().message) ? 0 : 1;
  if (!preview->jpeg.empty()) return WriteAll("P" + preview->jpeg) ? 0 : 1;
  const bool encrypted =
      preview->problem && preview->problem->find("encrypted") != std::string::npos;
  return WriteAll(encrypted ? "E" : "D") ? 0 : 1;
}
