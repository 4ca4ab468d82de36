#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/services/db/db.h"

namespace cubbyhold::admin {

// Writes "cubbyhold-admin: TEXT" on standard error and ends with status 1.
[[noreturn]] void Fail(const std::string& text);

// Runs one task to its end on this thread.
template <class T>
T Run(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
  std::optional<T> out;
  auto run = [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(task)); };
  boost::asio::co_spawn(io, run, boost::asio::detached);
  while (!out) io.run_one();
  io.restart();
  return std::move(*out);
}

// backup [--output FILE]: the archive of the database and the photographs.
int Backup(boost::asio::io_context& io, std::shared_ptr<services::db::Pool> pool,
           const std::string& public_root, const std::vector<std::string>& args);
// restore FILE: an archive into an empty database and the public directory.
int Restore(boost::asio::io_context& io, std::shared_ptr<services::db::Pool> pool,
            const std::string& public_root, const std::vector<std::string>& args);

}  // namespace cubbyhold::admin
