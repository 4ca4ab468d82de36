#include "internal/repositories/document_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/models/small_picture.h"
#include "internal/repositories/file.h"

namespace cubbyhold::repositories {

namespace {

using base::MakeError;
using base::Result;

base::Error PathError(std::string_view op, const std::string& path, int error) {
  return MakeError(std::string(op) + " " + path + ": " + std::strerror(error));
}

std::string HiddenPath(const std::string& path) {
  const std::size_t slash = path.rfind('/') + 1;
  return path.substr(0, slash) + kTemporaryPrefix + path.substr(slash);
}

Result<void> WriteNew(const std::string& path, std::string_view data) {
  base::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) return PathError("open", path, errno);
  while (!data.empty()) {
    const ssize_t n = ::write(fd.get(), data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::unlink(path.c_str());
      return PathError("write", path, error);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

bool IsDocumentName(std::string_view name) { return name.starts_with(kDocumentPrefix); }

StagedDocument::~StagedDocument() {
  for (const File& file : files_) ::unlink(file.hidden.c_str());
}

Result<void> StagedDocument::Publish() {
  std::vector<File> files = std::move(files_);
  files_.clear();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (::rename(files[i].hidden.c_str(), files[i].path.c_str()) != 0) {
      const int error = errno;
      for (std::size_t j = i; j < files.size(); ++j) ::unlink(files[j].hidden.c_str());
      return PathError("rename", files[i].path, error);
    }
  }
  return {};
}

Result<StagedDocument> DocumentFiles::Stage(const std::string& name, std::string_view document,
                                            std::optional<std::string_view> preview) const {
  const std::string path = root_ + name;
  if (path.find('\0') != std::string::npos) return PathError("open", path, EINVAL);
  std::vector<StagedDocument::File> files;
  if (preview) files.push_back({"", models::SmallPictureName(path)});
  files.push_back({"", path});
  for (auto& file : files) file.hidden = HiddenPath(file.path);
  std::vector<StagedDocument::File> written;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const bool is_preview = preview && i == 0;
    auto w = WriteNew(files[i].hidden, is_preview ? *preview : document);
    if (!w) {
      for (const auto& done : written) ::unlink(done.hidden.c_str());
      return w.error();
    }
    written.push_back(files[i]);
  }
  return StagedDocument(std::move(written));
}

Result<OpenedFile> DocumentFiles::Open(const std::string& name) const {
  const std::string path = root_ + name;
  if (path.find('\0') != std::string::npos) return PathError("open", path, EINVAL);
  base::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) {
    if (errno == ENOENT) return base::NoRowsError();
    return PathError("open", path, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return PathError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return PathError("open", path, EINVAL);
  return OpenedFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace cubbyhold::repositories
