#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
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
    queued_.fetch_add(1, std::memory_order_relaxed);
    // A named local, not a temporary inside the co_await expression: g++ 12 relocates such a
    // temporary bytewise, which leaves a captured std::string pointing into this frame.
    if constexpr (std::is_void_v<R>) {
      auto work = [this, fn = std::move(f)]() mutable -> boost::asio::awaitable<void> {
        Busy busy(*this);
        fn();
        co_return;
      };
      co_await boost::asio::co_spawn(pool_.get_executor(), std::move(work),
                                     boost::asio::use_awaitable);
    } else {
      // co_spawn needs a default-constructible result; results without one travel in an optional.
      auto work = [this, fn = std::move(f)]() mutable -> boost::asio::awaitable<std::optional<R>> {
        Busy busy(*this);
        co_return std::optional<R>(fn());
      };
      std::optional<R> out = co_await boost::asio::co_spawn(pool_.get_executor(), std::move(work),
                                                            boost::asio::use_awaitable);
      co_return std::move(*out);
    }
  }

  // After Stop, tasks that ask Stopping() may end at once, so that a lane drains quickly when the
  // process stops; tasks already running go on to their end.
  void Stop() { stopping_.store(true, std::memory_order_relaxed); }
  bool Stopping() const { return stopping_.load(std::memory_order_relaxed); }

  // Waits until every task handed in has run and the threads have ended. Afterwards no task
  // completes any more: nothing it would resume can be in the middle of being destroyed.
  void Join() { pool_.join(); }

  // Tasks waiting for a thread, and tasks running, for the metrics page.
  int64_t QueueLength() const { return queued_.load(std::memory_order_relaxed); }
  int64_t BusyThreads() const { return busy_.load(std::memory_order_relaxed); }

 private:
  // Counts a task as running from the moment a thread takes it until it ends.
  struct Busy {
    explicit Busy(Workers& w) : workers(w) {
      workers.queued_.fetch_sub(1, std::memory_order_relaxed);
      workers.busy_.fetch_add(1, std::memory_order_relaxed);
      YieldToRequests();
    }
    ~Busy() { workers.busy_.fetch_sub(1, std::memory_order_relaxed); }
    Workers& workers;
  };

  // Moves the calling worker thread to the idle scheduling class, once: a burst of logins or
  // uploads then takes the processor time that requests leave over instead of delaying them.
  static void YieldToRequests();

  std::atomic<int64_t> queued_{0};
  std::atomic<int64_t> busy_{0};
  std::atomic<bool> stopping_{false};
  boost::asio::thread_pool pool_;
};

// Two lanes with threads of their own, so that neither kind of work queues behind the other: a
// burst of uploads delays a login by no more than the processor it shares, and the reverse.
// Sized from the processors of the machine.
struct Lanes {
  Lanes();

  // Tasks waiting and running on both lanes, for the metrics page: they count as one pool.
  int64_t QueueLength() const { return passwords.QueueLength() + photographs.QueueLength(); }
  int64_t BusyThreads() const { return passwords.BusyThreads() + photographs.BusyThreads(); }

  Workers passwords;
  Workers photographs;
};

}  // namespace cubbyhold::services::workers
