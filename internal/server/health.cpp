#include "internal/server/health.h"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace cubbyhold::server {

namespace asio = boost::asio;

namespace {

// One request waiting for the ping's answer. Only ever touched on the request's executor.
struct Probe {
  explicit Probe(asio::any_io_executor e) : executor(e), timer(std::move(e)) {}
  asio::any_io_executor executor;
  asio::steady_timer timer;
  std::optional<base::Result<void>> answer;
};
using ProbePtr = std::shared_ptr<Probe>;

// The ping under way, shared by every request that comes while it runs: however many health
// checks arrive at once, they hold one database connection between them, not one each.
class SharedPing : public std::enable_shared_from_this<SharedPing> {
 public:
  explicit SharedPing(DatabasePing ping) : ping_(std::move(ping)) {}

  // Queues the probe for the answer of the ping under way, or of one started now.
  void Join(const ProbePtr& probe) {
    {
      std::lock_guard lock(mu_);
      waiting_.push_back(probe);
      if (running_) return;
      running_ = true;
    }
    asio::co_spawn(probe->executor, Run(shared_from_this()), asio::detached);
  }

  // A probe that stopped waiting (its time ran out) needs no answer.
  void Leave(const ProbePtr& probe) {
    std::lock_guard lock(mu_);
    std::erase(waiting_, probe);
  }

 private:
  static asio::awaitable<void> Run(std::shared_ptr<SharedPing> self) {
    base::Result<void> answer = co_await self->ping_();
    std::vector<ProbePtr> waiting;
    {
      std::lock_guard lock(self->mu_);
      self->running_ = false;
      waiting.swap(self->waiting_);
    }
    for (auto& probe : waiting) {
      asio::post(probe->executor, [probe, answer] {
        probe->answer = answer;
        probe->timer.cancel();
      });
    }
  }

  DatabasePing ping_;
  std::mutex mu_;
  bool running_ = false;
  std::vector<ProbePtr> waiting_;
};

}  // namespace

http::Handler HealthHandler(DatabasePing ping, std::chrono::steady_clock::duration limit) {
  std::shared_ptr<SharedPing> shared =
      ping ? std::make_shared<SharedPing>(std::move(ping)) : nullptr;
  return [shared, limit](http::Context& c) -> asio::awaitable<http::HandlerResult> {
    c.SetHeader("Cache-Control", "no-store");
    if (!shared) {
      c.status = 503;
      c.Json(boost::json::object{{"status", "unavailable"}, {"error", "no database configured"}});
      co_return std::nullopt;
    }
    auto probe = std::make_shared<Probe>(co_await asio::this_coro::executor);
    probe->timer.expires_after(limit);
    shared->Join(probe);
    co_await probe->timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (!probe->answer) shared->Leave(probe);

    if (probe->answer && *probe->answer) {
      c.Json(boost::json::object{{"status", "ok"}});
    } else {
      c.status = 503;
      const std::string error = probe->answer ? probe->answer->error().message
                                              : std::string("the database did not answer in time");
      c.Json(boost::json::object{{"status", "unavailable"}, {"error", error}});
    }
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::server
