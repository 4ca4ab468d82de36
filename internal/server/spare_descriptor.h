#pragma once

namespace cubbyhold::server {

// One descriptor held back for the moments when the process has no other left. The listener
// cannot even take a waiting connection then, so the client would hear nothing, and the
// connection, still waiting, would wake the accept loop again and again. Giving the spare up
// lets the listener take such connections and close them at once.
class SpareDescriptor {
 public:
  SpareDescriptor();
  ~SpareDescriptor();
  SpareDescriptor(const SpareDescriptor&) = delete;
  SpareDescriptor& operator=(const SpareDescriptor&) = delete;

  // Takes and closes up to `most` connections waiting on the listening socket (which must not
  // block); returns how many it closed. The spare is held again afterwards whenever possible.
  int ClosePending(int listen_fd, int most);

 private:
  int fd_ = -1;
};

}  // namespace cubbyhold::server
