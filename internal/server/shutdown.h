#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace boost::asio {
class io_context;
}

namespace cubbyhold::server {

class Server;

// The open connections of a server, so that a stop can reach each of them on its own executor.
class Connections {
 public:
  using Id = uint64_t;

  // on_stop runs on the connection's executor when the server stops (at once when it already
  // has): it ends the connection when idle and lets a request in progress finish, or, forced,
  // ends it whatever it is doing.
  using StopHook = std::function<void(bool force)>;
  Id Add(boost::asio::any_io_executor executor, StopHook on_stop);
  void Remove(Id id);
  void StopAll(bool force = false);
  bool Stopping() const;
  std::size_t Count() const;

 private:
  struct Entry {
    boost::asio::any_io_executor executor;
    StopHook on_stop;
  };
  mutable std::mutex mutex_;
  std::map<Id, Entry> entries_;
  Id next_ = 0;
  bool stopping_ = false;
};

// Waits until no connection is left, checking every few milliseconds; false after the limit.
boost::asio::awaitable<bool> Drained(const Connections& connections,
                                     std::chrono::steady_clock::duration limit);

// On SIGTERM or SIGINT: the server stops listening and lets the requests in flight finish (at
// most `grace`). Requests still running then are cut off: cut_off runs (it tells the worker lanes
// to start nothing new), every connection is ended, and the requests get what the work they
// wait for takes to return (at most kCutOffLimit). Then the io_context stops, so that its run()
// calls return and start-up's caller can join the lanes, close the pool and exit.
//
// Background work (the reminder sender) is told to stop at the signal, and the io_context stops
// only once it has ended, so that none of its coroutines is left holding a pooled connection.
inline constexpr std::chrono::seconds kCutOffLimit{30};
struct Background {
  std::function<void()> stop;                            // claim no further work
  std::function<boost::asio::awaitable<void>()> joined;  // ends once the work in flight has
};
void StopOnSignal(boost::asio::io_context& io, Server& server,
                  std::chrono::steady_clock::duration grace, std::function<void()> cut_off,
                  Background background = {});

}  // namespace cubbyhold::server
