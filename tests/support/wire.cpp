/*
 * Blocking TCP client socket over loopback, held as a plain descriptor from constructor to
 * destructor. A failed connect leaves the descriptor at -1, so callers check `connected()` first.
 * Sending loops until the bytes are gone; both readers wait in `poll` against a deadline, so a
 * silent server costs them at most about the time given.
 */
#include "tests/support/wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace cubbyhold::testing {

using Clock = std::chrono::steady_clock;

Wire::Wire(int port, int receive_buffer) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  // The size must be set before `connect`, because TCP settles its window scaling in the
  // handshake.
  if (receive_buffer > 0) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

Wire::~Wire() {
  if (fd_ >= 0) ::close(fd_);
}

bool Wire::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // `send` may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into an error instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

Wire::Read Wire::ReadFor(std::chrono::milliseconds time, std::size_t most, std::size_t rate) {
  Read out;
  const auto start = Clock::now();
  const auto end = start + time;
  char chunk[65536];
  while (Clock::now() < end && out.bytes.size() < most) {
    std::size_t want = std::min(sizeof chunk, most - out.bytes.size());
    if (rate > 0) {
      // Ahead of the rate: wait until the bytes read so far are due.
      const auto due =
          start + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(static_cast<double>(out.bytes.size()) / rate));
      if (due > Clock::now()) {
        std::this_thread::sleep_until(std::min(due, end));
        continue;
      }
      // Small reads keep the pace even: at rate 1000 a read takes at most 50 bytes, which puts the
      // next one 50 ms later. Rates below 20 still read one byte.
      want = std::min(want, std::max<std::size_t>(rate / 20, 1));
    }
    pollfd p{fd_, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    // Less than a millisecond left would truncate to 0 and make `poll` spin, so it waits at least
    // 1 ms.
    if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 1))) <= 0) continue;
    ssize_t n = ::recv(fd_, chunk, want, 0);
    if (n <= 0) {
      out.closed = true;
      break;
    }
    out.bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

std::string Wire::ReadHead(std::chrono::milliseconds time) {
  std::string out;
  const auto end = Clock::now() + time;
  char c;
  while (Clock::now() < end && !out.ends_with("\r\n\r\n")) {
    pollfd p{fd_, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 1))) <= 0) continue;
    // One byte at a time, so that nothing after the blank line is consumed and a later `ReadFor`
    // gets the body from its start.
    if (::recv(fd_, &c, 1, 0) <= 0) break;
    out += c;
  }
  return out;
}

}  // namespace cubbyhold::testing
