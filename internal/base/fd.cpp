/*
 * Closes owned descriptors and opens confined paths through the raw openat2 system call.
 */
#include "internal/base/fd.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace cubbyhold::base {

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int OpenBeneath(int dir_fd, const char* path, int flags, unsigned mode) {
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
  // The kernel answers EINVAL to a nonzero mode without O_CREAT or O_TMPFILE.
  how.mode = mode;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(syscall(SYS_openat2, dir_fd, path, &how, sizeof(how)));
}

}  // namespace cubbyhold::base
