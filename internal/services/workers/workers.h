#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

namespace cubbyhold::services::workers {

// A bounded pool of threads for CPU-bound work (bcrypt, image codecs), so an I/O thread never
// blocks on it. The awaiting coroutine resumes on its own executor when the work is done.
class Workers {
 public:
  // nice: the scheduling priority of the pool's threads (0 to 19, higher yields more).
  Workers(std::size_t threads, int nice) : pool_(threads), nice_(nice) {}
  ~Workers() { pool_.join(); }

  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F>> Run(F f) {
    using R = std::invoke_result_t<F>;
    // A named local, not a temporary inside the co_await expression: g++ 12 relocates such a
    // temporary bytewise, which leaves a captured std::string pointing into this frame.
    if constexpr (std::is_void_v<R>) {
      auto work = [fn = std::move(f), nice = nice_]() mutable -> boost::asio::awaitable<void> {
        YieldToRequests(nice);
        fn();
        co_return;
      };
      co_await boost::asio::co_spawn(pool_.get_executor(), std::move(work),
                                     boost::asio::use_awaitable);
    } else {
      // co_spawn needs a default-constructible result; results without one travel in an optional.
      auto work = [fn = std::move(f),
                   nice = nice_]() mutable -> boost::asio::awaitable<std::optional<R>> {
        YieldToRequests(nice);
        co_return std::optional<R>(fn());
      };
      std::optional<R> out = co_await boost::asio::co_spawn(pool_.get_executor(), std::move(work),
                                                            boost::asio::use_awaitable);
      co_return std::move(*out);
    }
  }

 private:
  // Lowers the calling worker thread's scheduling priority, once: a burst of logins or uploads
  // then takes the processor time that requests leave over instead of delaying them.
  static void YieldToRequests(int nice);

  boost::asio::thread_pool pool_;
  int nice_;
};

// Two lanes with threads of their own, so that neither kind of work queues behind the other: a
// burst of uploads delays a login by no more than the processor it shares, and the reverse.
Workers& Passwords();
Workers& Photographs();

}  // namespace cubbyhold::services::workers
