/*
 * Races a database ping against a timer and reports the outcome as JSON. The ping runs as a
 * separate coroutine while the handler waits on the timer; a finished ping stores its result and
 * cancels the timer to wake the handler early.
 */
#include "internal/server/health.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>
#include <memory>
#include <optional>

namespace cubbyhold::server {

namespace asio = boost::asio;

namespace {

// Shared by the handler and the ping coroutine. An answer still empty after the wait means that
// the limit passed first.
struct Probe {
  explicit Probe(asio::any_io_executor executor) : timer(std::move(executor)) {}
  asio::steady_timer timer;
  std::optional<base::Result<void>> answer;
};

}  // namespace

http::Handler HealthHandler(DatabasePing ping, std::chrono::steady_clock::duration limit) {
  return [ping = std::move(ping), limit](http::Context& c) -> asio::awaitable<http::HandlerResult> {
    c.SetHeader("Cache-Control", "no-store");
    if (!ping) {
      c.status = 503;
      c.Json(boost::json::object{{"status", "unavailable"}, {"error", "no database configured"}});
      co_return std::nullopt;
    }
    // The ping runs on this request's executor, so the probe is only touched from here.
    auto executor = co_await asio::this_coro::executor;
    auto probe = std::make_shared<Probe>(executor);
    probe->timer.expires_after(limit);
    // Captures by value, since this coroutine can outlive the handler: its share of the probe
    // keeps the timer and the answer valid for a late ping.
    auto run = [probe, ping]() -> asio::awaitable<void> {
      auto answer = co_await ping();
      // The answer must be stored before the cancel, because the woken handler decides by it.
      probe->answer = std::move(answer);
      probe->timer.cancel();
    };
    asio::co_spawn(executor, std::move(run), asio::detached);
    // Cancellation is the normal outcome of a quick ping; as_tuple returns its error code as a
    // value where a plain wait would throw.
    co_await probe->timer.async_wait(asio::as_tuple(asio::use_awaitable));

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
