/*
 * Ends a server in stages after a signal. Open connections are entered with an executor and a
 * hook; StopAll posts the hooks, and Drained polls the count until the entries have been removed.
 * StopOnSignal chains these in one coroutine: a gentle stop, a wait, a forced stop if requests
 * remain, then the end of the io_context. One mutex guards the entries and the stopping flag.
 */
#include "internal/server/shutdown.h"

#include <signal.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <string>
#include <vector>

#include "internal/helpers/logger.h"
#include "internal/server/server.h"

namespace cubbyhold::server {

namespace asio = boost::asio;

Connections::Id Connections::Add(asio::any_io_executor executor, StopHook on_stop) {
  std::lock_guard lock(mutex_);
  const Id id = next_++;
  // Posted before the moves below empty both arguments. The flag is read under the lock StopAll
  // takes, so a connection is either in the map when StopAll walks it or sees the flag here. It is
  // entered even then, so that a later forced StopAll still reaches it.
  if (stopping_) asio::post(executor, [on_stop] { on_stop(false); });
  entries_.emplace(id, Entry{std::move(executor), std::move(on_stop)});
  return id;
}

void Connections::Remove(Id id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

void Connections::StopAll(bool force) {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  for (auto& [id, entry] : entries_) {
    // Posting defers the hook past this call: run in place, one that calls Remove would lock the
    // held mutex again. The hook is copied because its entry may be erased before it runs.
    asio::post(entry.executor, [hook = entry.on_stop, force] { hook(force); });
  }
}

bool Connections::Stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

std::size_t Connections::Count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

asio::awaitable<bool> Drained(const Connections& connections,
                              std::chrono::steady_clock::duration limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto until = std::chrono::steady_clock::now() + limit;
  // Counted before the clock is read, so with no connections even a zero limit gives true.
  while (connections.Count() > 0) {
    if (std::chrono::steady_clock::now() >= until) co_return false;
    timer.expires_after(std::chrono::milliseconds(10));
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  co_return true;
}

void StopOnSignal(asio::io_context& io, Server& server, std::chrono::steady_clock::duration grace,
                  std::function<void()> cut_off, Background background) {
  auto signals = std::make_shared<asio::signal_set>(io, SIGTERM, SIGINT);
  // The handler holds the signal set, which would otherwise be destroyed on return and its wait
  // cancelled.
  signals->async_wait([&io, &server, grace, cut_off = std::move(cut_off),
                       background = std::move(background),
                       signals](boost::system::error_code ec, int) {
    if (ec) return;
    auto stop = [&io, &server, grace, cut_off, background]() -> asio::awaitable<void> {
      if (background.stop) background.stop();
      server.StopListening();
      server.connections().StopAll();
      if (!co_await Drained(server.connections(), grace)) {
        helpers::LogLine("stopping: requests still running after the grace period are cut off");
        if (cut_off) cut_off();
        server.connections().StopAll(true);
        // A request waiting for a photograph being made ends when that photograph is done; its
        // coroutine must have ended before the io_context and what it uses go.
        if (!co_await Drained(server.connections(), kCutOffLimit)) {
          helpers::LogLine("stopping: " + std::to_string(server.connections().Count()) +
                           " requests did not end after being cut off");
        }
      }
      if (background.joined) co_await background.joined();
      io.stop();
    };
    asio::co_spawn(io, stop, asio::detached);
  });
}

}  // namespace cubbyhold::server
