#include "internal/repositories/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "internal/helpers/random.h"
#include "internal/models/small_picture.h"

namespace cubbyhold::repositories {

namespace {

using base::MakeError;
using base::Result;

// Whether an image row names the file ($1) or the photograph it is the small picture of ($2).
constexpr std::string_view kNamedImage =
    "SELECT EXISTS (SELECT 1 FROM place_image WHERE image IN ($1, $2)) OR "
    "EXISTS (SELECT 1 FROM thing_image WHERE image IN ($1, $2))";

std::string Directory(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// A failed file operation in the form "op path: reason".
base::Error PathError(std::string_view op, const std::string& path, std::error_code ec) {
  return MakeError(std::string(op) + " " + path + ": " + ec.message());
}

base::Error PathError(std::string_view op, const std::string& path, int error) {
  return PathError(op, path, std::error_code(error, std::system_category()));
}

// A photograph is not worth filling the disk the database and the logs live on. A directory
// that cannot be looked at is left to the write, which reports it.
Result<void> CheckFreeSpace(const std::string& path, FreeSpace keep) {
  const std::string dir = Directory(path);
  struct statvfs fs {};
  if (::statvfs(dir.c_str(), &fs) != 0) return {};
  // As df counts: the size is what is used plus what is free for use, without the blocks
  // reserved for the superuser.
  const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  const std::uint64_t used = static_cast<std::uint64_t>(fs.f_blocks - fs.f_bfree) * fs.f_frsize;
  const std::uint64_t size = used + free;
  if (free < keep.bytes || free * 100 < size * keep.percent) {
    return MakeError("upload: the disk of the photographs has " + std::to_string(free >> 20) +
                     " MiB free; at least " + std::to_string(keep.bytes >> 20) + " MiB and " +
                     std::to_string(keep.percent) + " % of it must stay free");
  }
  return {};
}

// The hidden name of a path: the prefix before its last element.
std::string HiddenPath(const std::string& path) {
  const std::size_t slash = path.rfind('/') + 1;
  return path.substr(0, slash) + kTemporaryPrefix + path.substr(slash);
}

// Removes a written file under its hidden name, then lets its lock go.
void Discard(StagedPhotograph::File& file) {
  if (file.fd < 0) return;
  ::unlink(file.hidden.c_str());
  ::close(std::exchange(file.fd, -1));
}

// Writes the data under the hidden name, created for it and locked before anything is written:
// the lock tells the sweeps of this and other processes that the file is being written, and it
// lasts until the file has its name or is removed. A failure leaves nothing behind.
Result<StagedPhotograph::File> WriteHidden(std::string hidden, const std::string& path,
                                           std::string_view data) {
  int fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return PathError("open", path, errno);
  StagedPhotograph::File file{std::move(hidden), path, fd};
  if (::flock(fd, LOCK_EX) != 0) {
    int error = errno;
    Discard(file);
    return PathError("lock", path, error);
  }
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      Discard(file);
      return PathError("write", path, error);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return file;
}

// Renamed before it is closed, so the file is never unnamed and unlocked at once. A file that
// cannot be renamed stays under its hidden name, unlocked.
Result<void> RenameInto(StagedPhotograph::File& file) {
  if (::rename(file.hidden.c_str(), file.path.c_str()) != 0) {
    int error = errno;
    ::close(std::exchange(file.fd, -1));
    return PathError("rename", file.path, error);
  }
  ::close(std::exchange(file.fd, -1));
  return {};
}

// Whether the open file is still the one at the path, and linked: a file renamed or removed
// after it was opened is no longer what the path names.
bool StillAt(int fd, const std::string& path) {
  struct stat opened {
  }, named{};
  if (::fstat(fd, &opened) != 0 || opened.st_nlink == 0) return false;
  if (::stat(path.c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The hidden file at the path, opened and locked (state kAbandoned) when no process holds it;
// kNone, not open, when it is not there or not under this path any more, or not a regular file;
// kHeld when a process holds it.
struct Opened {
  FileRepository::UploadState state = FileRepository::UploadState::kNone;
  int fd = -1;
  struct stat st {};
};

Result<Opened> OpenAbandoned(const std::string& path) {
  Opened out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return out;  // given its name, or removed, meanwhile
    return PathError("open", path, errno);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK) return PathError("lock", path, error);
    out.state = FileRepository::UploadState::kHeld;
    return out;
  }
  if (::fstat(fd, &out.st) != 0 || !S_ISREG(out.st.st_mode) || !StillAt(fd, path)) {
    ::close(fd);
    return out;
  }
  out.state = FileRepository::UploadState::kAbandoned;
  out.fd = fd;
  return out;
}

Result<void> Remove(const std::string& path) {
  if (path.find('\0') != std::string::npos) return PathError("remove", path, EINVAL);
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return PathError("remove", path, ec);
  return {};
}

}  // namespace

Result<void> FileRepository::Admit(const std::string& name) const {
  const std::string path = root_ + name;
  // The operating system would read the path only up to the first NUL.
  if (path.find('\0') != std::string::npos) return PathError("open", path, EINVAL);
  return CheckFreeSpace(path, keep_);
}

Result<StagedPhotograph> FileRepository::Stage(const std::string& name, std::string_view photograph,
                                               std::string_view small) const {
  const std::string path = root_ + name;
  if (path.find('\0') != std::string::npos) return PathError("open", path, EINVAL);
  auto main = WriteHidden(HiddenPath(path), path, photograph);
  if (!main) return main.error();
  const std::string small_path = models::SmallPictureName(path);
  auto staged_small = WriteHidden(HiddenPath(small_path), small_path, small);
  if (!staged_small) {
    Discard(*main);
    return staged_small.error();
  }
  return StagedPhotograph(std::move(*main), std::move(*staged_small),
                          photograph.size() + small.size());
}

boost::asio::awaitable<Result<void>> FileRepository::Delete(std::string name) {
  auto task = [path = root_ + name]() -> Result<void> {
    if (auto removed = Remove(path); !removed) return removed;
    return Remove(models::SmallPictureName(path));
  };
  co_return co_await lane_->Run(std::move(task));
}

Result<bool> FileRepository::HasSmallPicture(const std::string& name) const {
  const std::string small_path = models::SmallPictureName(root_ + name);
  std::error_code ec;
  const bool exists = std::filesystem::exists(small_path, ec);
  if (ec) return PathError("stat", small_path, ec);
  return exists;
}

Result<std::string> FileRepository::Read(const std::string& name) const {
  const std::string path = root_ + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) return PathError("open", path, errno);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

Result<void> FileRepository::PutSmallPicture(const std::string& name,
                                             std::string_view bytes) const {
  const std::string small_path = models::SmallPictureName(root_ + name);
  // A random hidden name, not the one of the small picture: a file cut off mid-write must not
  // be taken for one whose row waits for it.
  auto suffix = helpers::GenerateRandomString(16);
  if (!suffix) return suffix.error();
  auto temp = WriteHidden(Directory(small_path) + kTemporaryPrefix + *suffix, small_path, bytes);
  if (!temp) return temp.error();
  if (auto renamed = RenameInto(*temp); !renamed) {
    ::unlink(temp->hidden.c_str());
    return renamed.error();
  }
  return {};
}

Result<std::vector<AbandonedUpload>> FileRepository::AbandonedUploads(
    std::chrono::seconds min_age) const {
  const std::string dir = root_ + kPhotographDir;
  const auto now = std::chrono::system_clock::now();
  std::vector<AbandonedUpload> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec == std::errc::no_such_file_or_directory) return out;
  for (std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.starts_with(kTemporaryPrefix)) continue;
    auto opened = OpenAbandoned(it->path().string());
    if (!opened) return opened.error();
    if (opened->state != UploadState::kAbandoned) continue;
    ::close(opened->fd);
    const auto written = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(opened->st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(opened->st.st_mtim.tv_nsec)));
    if (now - written < min_age) continue;
    const std::string image =
        std::string(kPhotographDir) + "/" + name.substr(std::string_view(kTemporaryPrefix).size());
    out.push_back({std::string(kPhotographDir) + "/" + name, image});
  }
  if (ec) return PathError("read", dir, ec);
  std::sort(out.begin(), out.end(),
            [](const AbandonedUpload& a, const AbandonedUpload& b) { return a.file < b.file; });
  return out;
}

FileRepository::UploadState FileRepository::HiddenUpload(const std::string& image) const {
  auto opened = OpenAbandoned(root_ + HiddenPath(image));
  // A file that cannot be looked at is not judged.
  if (!opened) return UploadState::kHeld;
  if (opened->fd >= 0) ::close(opened->fd);
  return opened->state;
}

Result<bool> FileRepository::Settle(const AbandonedUpload& upload, bool named) const {
  const std::string hidden = root_ + upload.file;
  auto opened = OpenAbandoned(hidden);
  if (!opened) return opened.error();
  if (opened->state != UploadState::kAbandoned) return false;
  // Renamed or removed while locked, so no sweep of another process acts on it at the same time.
  Result<bool> out = true;
  if (named) {
    const std::string path = root_ + upload.image;
    if (::renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
      // A file already under the name is the one the row has: the hidden copy goes.
      if (errno != EEXIST) {
        out = PathError("rename", path, errno);
      } else if (::unlink(hidden.c_str()) != 0) {
        out = PathError("remove", hidden, errno);
      }
    }
  } else if (::unlink(hidden.c_str()) != 0 && errno != ENOENT) {
    out = PathError("remove", hidden, errno);
  }
  ::close(opened->fd);
  return out;
}

StagedPhotograph::StagedPhotograph(StagedPhotograph&& other) noexcept
    : photograph_(std::move(other.photograph_)),
      small_(std::move(other.small_)),
      bytes_(other.bytes_) {
  other.photograph_.fd = -1;
  other.small_.fd = -1;
}

StagedPhotograph::~StagedPhotograph() {
  Discard(small_);
  Discard(photograph_);
}

Result<void> StagedPhotograph::Check() const {
  for (const File* file : {&photograph_, &small_}) {
    struct stat st {};
    if (::fstat(file->fd, &st) != 0) return PathError("stat", file->path, errno);
    if (st.st_nlink == 0) {
      return MakeError("upload: the file of " + file->path + " was removed before its row");
    }
  }
  return {};
}

Result<void> StagedPhotograph::Publish() {
  // The small picture first, so that a photograph never shows without it.
  if (auto renamed = RenameInto(small_); !renamed) {
    Keep();
    return renamed;
  }
  return RenameInto(photograph_);
}

void StagedPhotograph::Keep() {
  for (File* file : {&photograph_, &small_}) {
    if (file->fd >= 0) ::close(std::exchange(file->fd, -1));
  }
}

std::optional<std::string> PhotographOfSmallPicture(std::string_view image) {
  constexpr std::string_view kSmall = "-small";
  const std::size_t start = image.rfind('/') + 1;
  std::size_t dot = image.rfind('.');
  if (dot == std::string_view::npos || dot < start) dot = image.size();
  const std::string_view stem = image.substr(0, dot);
  if (stem.size() - start < kSmall.size() || !stem.ends_with(kSmall)) return std::nullopt;
  std::string out(stem.substr(0, stem.size() - kSmall.size()));
  out += image.substr(dot);
  return out;
}

boost::asio::awaitable<Result<SettledUploads>> SettleAbandonedUploads(const FileRepository& files,
                                                                      services::db::Pool& pool) {
  // Listed before the rows are read: a file no writer held then had its rows committed, if at
  // all, before the rows are read.
  auto abandoned = files.AbandonedUploads();
  if (!abandoned) co_return abandoned.error();
  SettledUploads out;
  for (const auto& upload : *abandoned) {
    const std::string photograph = PhotographOfSmallPicture(upload.image).value_or(upload.image);
    // A named local: g++ 12 mishandles a braced temporary inside a co_await expression.
    services::db::Params params{services::db::P(upload.image), services::db::P(photograph)};
    auto rows = co_await pool.Query(kNamedImage, std::move(params));
    if (!rows) co_return rows.error();
    const bool named = rows->Text(0, 0) == "t";
    auto settled = files.Settle(upload, named);
    if (!settled) co_return settled.error();
    if (*settled && named) out.named.push_back(upload.image);
    if (*settled && !named) out.removed.push_back(upload.file);
  }
  co_return out;
}

}  // namespace cubbyhold::repositories
