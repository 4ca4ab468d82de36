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

// A thread per core: idle-class work leaves the requests their processor time whatever its
// number, so a burst of logins may use every core they leave over. On 15 cores 64 clients
// logging in reached bcrypt's rate on every core (half the cores at nice 19: under half of it),
// while a place read's p99 beside them stayed within 2.7x of its own (nice 19: up to 3.4x) at
// 1.3 times the reads/s. Logins take second place: beside reads that keep the cores busy they
// went at 70/s (93/s).
Workers& Passwords() {
  static Workers workers(std::max(1u, std::thread::hardware_concurrency()));
  return workers;
}

// A quarter of the cores, each photograph running on up to four libvips threads: a thread per
// core again, while the photographs decoded at once, and their memory, stay few. Beside a burst
// of logins both lanes share the cores left over: a 12-megapixel upload took about 2.7x its time
// alone (0.16 s against 0.44 s).
Workers& Photographs() {
  static Workers workers(std::max(1u, std::thread::hardware_concurrency() / 4));
  return workers;
}

}  // namespace cubbyhold::services::workers
