/*
 * Frees the reserve descriptor so that accept4 has one to use, closes waiting connections one by
 * one, then reopens the reserve.
 */
#include "internal/server/spare_descriptor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cubbyhold::server {

namespace {

int OpenSpare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace

SpareDescriptor::SpareDescriptor() : fd_(OpenSpare()) {}

SpareDescriptor::~SpareDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int SpareDescriptor::ClosePending(int listen_fd, int most) {
  if (fd_ >= 0) ::close(fd_);
  int closed = 0;
  while (closed < most) {
    int conn = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    // On a non-blocking listener an empty queue ends the loop here, as does another accept error.
    if (conn < 0) break;
    ::close(conn);
    ++closed;
  }
  fd_ = OpenSpare();
  return closed;
}

}  // namespace cubbyhold::server
