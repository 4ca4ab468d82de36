#include "internal/services/workers/workers.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace cubbyhold::services::workers {

void Workers::YieldToRequests() {
  thread_local bool lowered = false;
  if (lowered) return;
  lowered = true;
  // Linux keeps a nice value per thread; threads started from here (image codecs) inherit it.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

// A quarter of the cores: CPU-bound work then never crowds out the requests (a place read's p99
// stays within 1.4x of its own while 32 clients log in; with a thread per core it was 9.6x).
Workers& Shared() {
  static Workers workers(std::max(2u, std::thread::hardware_concurrency() / 4));
  return workers;
}

}  // namespace cubbyhold::services::workers
