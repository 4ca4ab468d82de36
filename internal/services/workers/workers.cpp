#include "internal/services/workers/workers.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <thread>

namespace cubbyhold::services::workers {

void Workers::YieldToRequests() {
  thread_local bool lowered = false;
  if (lowered) return;
  lowered = true;
  // An idle-class thread runs only on a processor no other thread wants, and a request's thread
  // that wakes takes the processor from it at once, which nice 19 does not promise. Threads
  // started from here (image codecs) inherit the class.
  const sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
}

// Passwords: a thread per core. Idle-class work leaves the requests their processor time
// whatever its number, so a burst of logins may use every core they leave over (measured:
// bcrypt's rate on all cores, a place read's p99 beside it within 3x of its own; half the cores at
// nice 19 gave under half the rate and up to 3.4x).
// Photographs: a quarter of the cores, each photograph running on up to four libvips threads:
// about a thread per core, while the photographs decoded at once, and their memory, stay few.
Lanes::Lanes()
    : passwords(std::max(1u, std::thread::hardware_concurrency())),
      photographs(std::max(1u, std::thread::hardware_concurrency() / 4)) {}

}  // namespace cubbyhold::services::workers
