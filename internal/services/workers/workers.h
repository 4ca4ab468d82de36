#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace cubbyhold::services::workers {

// A bounded pool of threads for CPU-bound work (bcrypt, image codecs), so an I/O thread never
// blocks on it. The awaiting coroutine resumes on its own executor when the work is done.
class Workers {
 public:
  explicit Workers(std::size_t threads) : pool_(threads) {}
  ~Workers() { pool_.join(); }

  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F>> Run(F f) {
    using R = std::invoke_result_t<F>;
    // Named, not a temporary inside the co_await: g++ 12 destroys a lambda temporary of a
    // co_await expression twice.
    auto task = [fn = std::move(f)]() mutable -> boost::asio::awaitable<R> { co_return fn(); };
    co_return co_await boost::asio::co_spawn(pool_.get_executor(), std::move(task),
                                             boost::asio::use_awaitable);
  }

 private:
  boost::asio::thread_pool pool_;
};

// The process-wide pool, sized for the machine's cores.
Workers& Shared();

}  // namespace cubbyhold::services::workers
