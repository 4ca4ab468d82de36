#pragma once

// Documents of uploads: their type judged by their bytes, a PDF's first page rendered, on the
// photograph lane; then handed to a store of files, which writes them.

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/base/result.h"
#include "internal/services/codec/pdf.h"
#include "internal/services/documents/pdf_child.h"
#include "internal/services/workers/workers.h"

namespace cubbyhold::services::documents {

// The most one document may take.
inline constexpr std::uint64_t kMaxDocumentBytes = std::uint64_t{20} << 20;

// What a document's bytes are, as it is served, and the extension its stored name takes.
struct Kind {
  std::string_view content_type;
  std::string_view extension;
  bool pdf = false;
};

// PDF ("%PDF-" first), a JPEG, PNG, WebP or GIF picture by its magic bytes, else plain text
// when the bytes are well-formed UTF-8 without NUL. Anything else, an empty file and one over
// kMaxDocumentBytes are refused, of kind kLimit, with a text saying why.
base::Result<Kind> Judge(std::string_view data);

// Where a document's files go: the name is checked before any work is done for it (free space),
// and the document and its preview are then written together.
template <class S>
concept Store = std::move_constructible<typename S::Staged> &&
    requires(const S& s, const std::string& name, std::string_view bytes,
             std::optional<std::string_view> preview) {
  { s.Admit(name) } -> std::same_as<base::Result<void>>;
  { s.Stage(name, bytes, preview) } -> std::same_as<base::Result<typename S::Staged>>;
};

// A document written under hidden names, with what was learnt of it.
template <class Staged>
struct Prepared {
  Staged staged;
  std::string name;  // the stem and the extension of its kind
  Kind kind;
  bool preview = false;
  std::optional<std::string> preview_problem;
};

class Service {
 public:
  // A PDF's preview is made by the helper the limits name, watched by the lane's thread.
  Service(workers::Workers& lane, ChildLimits limits) : lane_(lane), limits_(std::move(limits)) {}

  // Judges the upload, renders a PDF's preview and has the store write the files under the
  // stem followed by the extension of the upload's kind. Refused with nothing written: an upload
  // Judge refuses, a PDF whose first page is over the pixel limit (kLimit), a name the store does
  // not admit, and once the lane is stopping. The bytes must stay valid until the call completes.
  template <Store S>
  boost::asio::awaitable<base::Result<Prepared<typename S::Staged>>> Save(const S& store,
                                                                          std::string_view upload,
                                                                          std::string name) {
    using Out = Prepared<typename S::Staged>;
    auto task = [this, &store, upload, name = std::move(name)]() -> base::Result<Out> {
      if (lane_.Stopping()) return base::MakeError("upload: the service is stopping");
      return Make(store, upload, name);
    };
    co_return co_await lane_.Run(std::move(task));
  }

 private:
  template <Store S>
  base::Result<Prepared<typename S::Staged>> Make(const S& store, std::string_view upload,
                                                  const std::string& stem) {
    auto kind = Judge(upload);
    if (!kind) return kind.error();
    std::string name = stem + std::string(kind->extension);
    if (auto admitted = store.Admit(name); !admitted) return admitted.error();
    codec::PdfPreview preview;
    if (kind->pdf) {
      auto rendered = RenderPdfPreviewInChild(upload, limits_);
      if (!rendered) return rendered.error();
      preview = std::move(*rendered);
    }
    const bool has_preview = !preview.jpeg.empty();
    auto staged = store.Stage(
        name, upload, has_preview ? std::optional<std::string_view>(preview.jpeg) : std::nullopt);
    if (!staged) return staged.error();
    return Prepared<typename S::Staged>{std::move(*staged), std::move(name), *kind, has_preview,
                                        std::move(preview.problem)};
  }

  workers::Workers& lane_;
  ChildLimits limits_;
};

}  // namespace cubbyhold::services::documents
