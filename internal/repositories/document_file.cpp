#include "internal/repositories/document_file.h"

#include <fcntl.h>
#include <sys/file.h>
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

// Created, and locked before anything is written; the lock lasts as long as the descriptor.
Result<base::Fd> WriteNew(const std::string& path, std::string_view data) {
  base::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) return PathError("open", path, errno);
  if (::flock(fd.get(), LOCK_EX) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    return PathError("lock", path, error);
  }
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
  return fd;
}

}  // namespace

// Removed before the lock goes, so that no sweep finds the file unlocked.
StagedDocument::~StagedDocument() {
  for (File& file : files_) {
    ::unlink(file.hidden.c_str());
    file.fd = base::Fd();
  }
}

// Each file is renamed while still locked. One that cannot be renamed is removed with those
// after it, as an upload that never was.
Result<void> StagedDocument::Publish() {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (::rename(files_[i].hidden.c_str(), files_[i].path.c_str()) != 0) {
      const int error = errno;
      files_.erase(files_.begin(), files_.begin() + static_cast<std::ptrdiff_t>(i));
      return PathError("rename", files_.front().path, error);
    }
    files_[i].fd = base::Fd();
  }
  files_.clear();
  return {};
}

Result<StagedDocument> DocumentFiles::Stage(const std::string& name, std::string_view document,
                                            std::optional<std::string_view> preview) const {
  const std::string path = root_ + name;
  if (path.find('\0') != std::string::npos) return PathError("open", path, EINVAL);
  // The preview first, so that it has its name before the document does.
  std::vector<std::pair<std::string, std::string_view>> wanted;
  if (preview) wanted.emplace_back(models::SmallPictureName(path), *preview);
  wanted.emplace_back(path, document);
  std::vector<StagedDocument::File> written;
  for (const auto& [target, bytes] : wanted) {
    std::string hidden = HiddenPath(target);
    auto fd = WriteNew(hidden, bytes);
    if (!fd) {
      // Dropped, it removes what was written so far.
      StagedDocument partial(std::move(written));
      return fd.error();
    }
    written.push_back({std::move(hidden), target, std::move(*fd)});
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
