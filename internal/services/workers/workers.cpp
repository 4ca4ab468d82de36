#include "internal/services/workers/workers.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace cubbyhold::services::workers {

void Workers::YieldToRequests(int nice) {
  thread_local bool lowered = false;
  if (lowered) return;
  lowered = true;
  // Linux keeps a nice value per thread; threads started from here (image codecs) inherit it.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}

// Half the cores: CPU-bound work then leaves the requests their share (a place read's p99 stays
// within about 2x of its own while 32 clients log in, at about 100 logins/s on 15 cores; with a
// thread per core it was 9.6x, with a quarter of the cores 1.4x at 45 logins/s).
Workers& Passwords() {
  static Workers workers(std::max(2u, std::thread::hardware_concurrency() / 2), 19);
  return workers;
}

// A quarter of the cores, each photograph running on up to four libvips threads.
Workers& Photographs() {
  static Workers workers(std::max(1u, std::thread::hardware_concurrency() / 4), 19);
  return workers;
}

}  // namespace cubbyhold::services::workers
