#include "internal/repositories/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "internal/base/text.h"
#include "internal/helpers/random.h"
#include "internal/models/small_picture.h"
#include "internal/services/codec/codec.h"
#include "internal/services/telemetry/telemetry.h"
#include "internal/services/workers/workers.h"

namespace cubbyhold::repositories {

namespace {

using base::MakeError;
using base::Result;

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

// A written temporary file, still open and locked: the lock tells RemoveAbandonedUploads of
// another process that the file is being written. It lasts until RenameInto has given the file
// its name (or the file is dropped).
class Temporary {
 public:
  Temporary(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  Temporary(Temporary&& other) noexcept
      : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}
  Temporary& operator=(Temporary&&) = delete;
  ~Temporary() {
    if (fd_ >= 0) ::close(fd_);
  }
  const std::string& path() const { return path_; }
  // Closes the file and releases its lock; the close's result.
  int Close() { return ::close(std::exchange(fd_, -1)); }

 private:
  std::string path_;
  int fd_;
};

// Writes under a hidden temporary name in the same directory, which the caller renames into
// place, so the name never shows a partly written file.
Result<Temporary> WriteTemporary(const std::string& path, std::string_view data) {
  auto suffix = helpers::GenerateRandomString(16);
  if (!suffix) return suffix.error();
  std::string temp = Directory(path) + kTemporaryPrefix + *suffix;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return PathError("open", path, errno);
  if (::flock(fd, LOCK_EX) != 0) {
    int error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return PathError("lock", path, error);
  }
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return PathError("write", path, error);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Temporary(std::move(temp), fd);
}

// Renamed before it is closed, so the file is never unnamed and unlocked at once.
Result<void> RenameInto(Temporary& temp, const std::string& path) {
  if (::rename(temp.path().c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.path().c_str());
    return PathError("rename", path, error);
  }
  if (temp.Close() != 0) {
    int error = errno;
    ::unlink(path.c_str());
    return PathError("close", path, error);
  }
  return {};
}

// The photograph and its small picture: both temporary files are written before either is
// renamed, and the small picture is renamed first, so a photograph never shows without it.
Result<std::uint64_t> Store(const std::string& path, std::string_view data, std::uint64_t budget,
                            FreeSpace keep) {
  // The operating system would read the path only up to the first NUL.
  if (path.find('\0') != std::string::npos) return PathError("open", path, EINVAL);
  if (auto space = CheckFreeSpace(path, keep); !space) return space.error();
  auto encoded = services::codec::EncodePhotograph(data, base::FileExtension(path));
  if (!encoded) return encoded.error();
  const std::uint64_t bytes = encoded->photograph.size() + encoded->small.size();
  if (bytes > budget) {
    return base::Error{"upload: the photographs of one upload may take at most 64 MiB",
                       base::ErrorKind::kLimit,
                       {}};
  }
  const std::string small_path = models::SmallPictureName(path);
  auto main = WriteTemporary(path, encoded->photograph);
  if (!main) return main.error();
  auto small = WriteTemporary(small_path, encoded->small);
  if (!small) {
    ::unlink(main->path().c_str());
    return small.error();
  }
  if (auto renamed = RenameInto(*small, small_path); !renamed) {
    ::unlink(main->path().c_str());
    return renamed.error();
  }
  if (auto renamed = RenameInto(*main, path); !renamed) {
    ::unlink(small_path.c_str());
    return renamed.error();
  }
  return bytes;
}

Result<void> Remove(const std::string& path) {
  if (path.find('\0') != std::string::npos) return PathError("remove", path, EINVAL);
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return PathError("remove", path, ec);
  return {};
}

}  // namespace

boost::asio::awaitable<Result<std::uint64_t>> FileRepository::Save(std::string_view data,
                                                                   std::string name,
                                                                   std::uint64_t budget) {
  // A named task: g++ 12 destroys a lambda temporary of a co_await expression twice.
  auto task = [path = root_ + name, data, budget, keep = keep_] {
    const auto start = std::chrono::steady_clock::now();
    auto stored = Store(path, data, budget, keep);
    services::telemetry::PhotoProcessing().Observe(services::telemetry::SecondsSince(start));
    return stored;
  };
  co_return co_await services::workers::Photographs().Run(std::move(task));
}

boost::asio::awaitable<Result<void>> FileRepository::Delete(std::string name) {
  auto task = [path = root_ + name]() -> Result<void> {
    if (auto removed = Remove(path); !removed) return removed;
    return Remove(models::SmallPictureName(path));
  };
  co_return co_await services::workers::Photographs().Run(std::move(task));
}

Result<bool> FileRepository::MakeSmallPicture(const std::string& name) {
  const std::string path = root_ + name;
  const std::string small_path = models::SmallPictureName(path);
  std::error_code ec;
  if (std::filesystem::exists(small_path, ec)) return false;
  if (ec) return PathError("stat", small_path, ec);
  std::ifstream in(path, std::ios::binary);
  if (!in) return PathError("open", path, errno);
  const std::string stored{std::istreambuf_iterator<char>(in), {}};
  auto small = services::codec::EncodeSmallPicture(stored, base::FileExtension(path));
  if (!small) return small.error();
  auto temp = WriteTemporary(small_path, *small);
  if (!temp) return temp.error();
  if (auto renamed = RenameInto(*temp, small_path); !renamed) return renamed.error();
  return true;
}

Result<std::vector<std::string>> FileRepository::RemoveAbandonedUploads() const {
  const std::string dir = root_ + kPhotographDir;
  std::vector<std::string> removed;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec == std::errc::no_such_file_or_directory) return removed;
  for (std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.starts_with(kTemporaryPrefix)) continue;
    std::string path = it->path().string();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // renamed into place meanwhile
      return PathError("open", path, errno);
    }
    // A writer holds the lock until the file has its name: such a file is not abandoned.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) continue;
      return PathError("lock", path, error);
    }
    int unlinked = ::unlink(path.c_str());
    int error = errno;
    ::close(fd);
    if (unlinked != 0 && error != ENOENT) return PathError("remove", path, error);
    if (unlinked == 0) removed.push_back(std::move(name));
  }
  if (ec) return PathError("read", dir, ec);
  return removed;
}

}  // namespace cubbyhold::repositories
