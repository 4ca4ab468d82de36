#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
#include <utility>

namespace cubbyhold::helpers {

// Runs one task on the calling thread until it ends and returns its result, leaving the context
// ready to run again: the entry points' start-up steps and the maintenance tool's commands,
// before (or instead of) the threads that serve.
template <class T>
T RunToEnd(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
  std::optional<T> out;
  auto run = [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(task)); };
  boost::asio::co_spawn(io, run, boost::asio::detached);
  while (!out) io.run_one();
  io.restart();
  return std::move(*out);
}

}  // namespace cubbyhold::helpers
