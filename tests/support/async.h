#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace cubbyhold::testing {

// An io_context run by several threads, as in the server, for as long as the object lives.
// Objects bound to its executor (a pool, say) must be destroyed before it.
class IoThreads {
 public:
  explicit IoThreads(int threads = 4);
  IoThreads(const IoThreads&) = delete;
  IoThreads& operator=(const IoThreads&) = delete;
  ~IoThreads();

  boost::asio::any_io_executor executor() { return context_.get_executor(); }

  // Starts the coroutine on these threads; the future holds its result or what it threw.
  template <class T>
  std::future<T> Start(boost::asio::awaitable<T> task) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    boost::asio::co_spawn(
        context_,
        [promise, t = std::move(task)]() mutable -> boost::asio::awaitable<void> {
          if constexpr (std::is_void_v<T>) {
            co_await std::move(t);
            promise->set_value();
          } else {
            promise->set_value(co_await std::move(t));
          }
        },
        [promise](std::exception_ptr e) {
          if (e) promise->set_exception(e);
        });
    return future;
  }

  // Runs the coroutine on these threads and blocks until it ends; rethrows what it throws.
  template <class T>
  T Run(boost::asio::awaitable<T> task) {
    return Start(std::move(task)).get();
  }

  // The same for a callable that makes the coroutine; the callable outlives the run.
  template <class F>
  auto Call(F f) {
    return Run(f());
  }

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// Runs a coroutine (made by f from the executor) on a temporary io_context with `threads`
// threads and returns its result. Everything made inside must end inside.
template <class F>
auto RunAsync(F f, int threads = 4) {
  IoThreads io(threads);
  return io.Run(f(io.executor()));
}

}  // namespace cubbyhold::testing
