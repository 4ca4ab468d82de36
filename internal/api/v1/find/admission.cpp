#include "internal/api/v1/find/admission.h"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <mutex>
#include <thread>

namespace cubbyhold::api::v1::find {

namespace asio = boost::asio;

// A find waiting for its turn; its timer is touched on its own executor only.
struct Admission::Waiter {
  explicit Waiter(asio::any_io_executor e) : executor(e), timer(std::move(e)) {}
  asio::any_io_executor executor;
  asio::steady_timer timer;
  bool granted = false;  // under the state's mutex: a leaving turn handed its place over
};

struct Admission::State {
  State(std::size_t most, std::chrono::steady_clock::duration w) : running(most), wait(w) {}
  const std::size_t running;
  const std::chrono::steady_clock::duration wait;
  std::mutex mu;
  std::size_t in = 0;  // turns held
  std::deque<std::shared_ptr<Waiter>> waiting;
};

Admission::Admission(std::size_t running, std::chrono::steady_clock::duration wait)
    : state_(std::make_shared<State>(running, wait)) {}

Admission Admission::PerProcessor() {
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  return Admission(2 * processors, std::chrono::seconds(1));
}

Admission::Turn::~Turn() {
  if (!state_) return;
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard lock(state_->mu);
    if (state_->waiting.empty()) {
      --state_->in;
      return;
    }
    next = std::move(state_->waiting.front());
    state_->waiting.pop_front();
    next->granted = true;
  }
  asio::post(next->executor, [next] { next->timer.cancel(); });
}

asio::awaitable<std::optional<Admission::Turn>> Admission::Enter() {
  auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
  {
    std::lock_guard lock(state_->mu);
    if (state_->in < state_->running) {
      ++state_->in;
      co_return Turn(state_);
    }
    state_->waiting.push_back(waiter);
  }
  waiter->timer.expires_after(state_->wait);
  co_await waiter->timer.async_wait(asio::as_tuple(asio::use_awaitable));
  std::lock_guard lock(state_->mu);
  // A turn handed over just as the wait ran out is taken all the same.
  if (waiter->granted) co_return Turn(state_);
  std::erase(state_->waiting, waiter);
  co_return std::nullopt;
}

}  // namespace cubbyhold::api::v1::find
