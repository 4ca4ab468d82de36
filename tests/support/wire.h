#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace cubbyhold::testing {

// A raw connection to a server on 127.0.0.1, for clients that misbehave: ones that stop
// reading, read slowly, or send requests in pieces. A receive buffer size given (before
// connecting) keeps small what the kernel takes in for a client that does not read.
class Wire {
 public:
  explicit Wire(int port, int receive_buffer = 0);
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;
  ~Wire();

  bool connected() const { return fd_ >= 0; }
  bool Send(std::string_view bytes);

  struct Read {
    std::string bytes;
    bool closed = false;  // the server ended the connection (orderly or by reset)
  };
  // Reads for the time given, until the server ends the connection, or until `most` bytes have
  // come; at most `rate` bytes a second when rate > 0.
  Read ReadFor(std::chrono::milliseconds time, std::size_t most = std::string::npos,
               std::size_t rate = 0);
  // Reads until the bytes hold the whole head of an answer (or the time passes).
  std::string ReadHead(std::chrono::milliseconds time);

 private:
  int fd_ = -1;
};

}  // namespace cubbyhold::testing
