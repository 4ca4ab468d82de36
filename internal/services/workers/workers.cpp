#include "internal/services/workers/workers.h"

#include <algorithm>
#include <thread>

namespace cubbyhold::services::workers {

Workers& Shared() {
  static Workers workers(std::max(2u, std::thread::hardware_concurrency()));
  return workers;
}

}  // namespace cubbyhold::services::workers
