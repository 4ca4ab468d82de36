#pragma once

#include <utility>

namespace cubbyhold::base {

// A file descriptor closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  // Hands the descriptor over to a new owner.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Opens a path below the directory (openat2 with RESOLVE_BENEATH): the kernel refuses any
// resolution that leaves it, through "..", an absolute path or a symbolic link, and magic links
// of /proc. O_CLOEXEC is always added. The descriptor, or -1 with errno set.
int OpenBeneath(int dir_fd, const char* path, int flags, unsigned mode = 0);

}  // namespace cubbyhold::base
