#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/fd.h"
#include "internal/base/result.h"
#include "internal/repositories/file.h"

namespace cubbyhold::repositories {

// The start of a document's file name below the public root: hidden, so the static files never
// serve it, and in the photograph directory, so the moves, removals and backups of photograph
// files carry documents too. A PDF's preview is named as a photograph's small picture would be
// (models::SmallPictureName); it holds a JPEG whatever its extension says.
inline constexpr const char* kDocumentPrefix = "/files/.document-";

// The files of one document (and its preview), written in full under hidden upload names
// (kTemporaryPrefix before the name), held locked as photographs being stored are, so that no
// sweep of this or another process takes them for abandoned, and given their names once the row
// naming them has committed; dropped before that, they are removed. Left behind by a process
// that ended, they are removed by the start-up sweep of abandoned uploads.
class StagedDocument {
 public:
  struct File {
    std::string hidden;
    std::string path;
    base::Fd fd;  // open and locked until renamed or removed
  };
  explicit StagedDocument(std::vector<File> files) : files_(std::move(files)) {}
  StagedDocument(StagedDocument&& other) noexcept : files_(std::move(other.files_)) {
    other.files_.clear();
  }
  StagedDocument& operator=(StagedDocument&&) = delete;
  ~StagedDocument();

  // The preview first, so that a document never shows without it.
  base::Result<void> Publish();

 private:
  std::vector<File> files_;  // the preview, when there is one, before the document
};

// An open stored file and its size.
struct OpenedFile {
  base::Fd fd;
  std::uint64_t size = 0;
};

// Writes and opens the files of documents below the public root; removals and trash moves go
// through the photographs' FileRepository, which treats a document as a photograph and its
// preview as the small picture.
class DocumentFiles {
 public:
  using Staged = StagedDocument;

  // Free space is judged as for photographs.
  DocumentFiles(std::string root, const FileRepository& photographs)
      : root_(std::move(root)), photographs_(&photographs) {}

  base::Result<void> Admit(const std::string& name) const { return photographs_->Admit(name); }

  // Writes the document and, when given, its preview under hidden names. A failure leaves
  // nothing behind.
  base::Result<StagedDocument> Stage(const std::string& name, std::string_view document,
                                     std::optional<std::string_view> preview) const;

  // Opens the stored file of the name for reading; no-rows when it is not there.
  base::Result<OpenedFile> Open(const std::string& name) const;

 private:
  std::string root_;
  const FileRepository* photographs_;
};

}  // namespace cubbyhold::repositories
