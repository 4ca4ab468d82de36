#include "tests/support/async.h"

namespace cubbyhold::testing {

IoThreads::IoThreads(int threads) : work_(context_.get_executor()) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { context_.run(); });
}

IoThreads::~IoThreads() {
  // Let started work (a rollback on its way, say) finish, then stop.
  work_.reset();
  for (auto& t : threads_) t.join();
}

}  // namespace cubbyhold::testing
