#pragma once

#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <vector>

#include "internal/services/db/db.h"

namespace cubbyhold::admin {

// Writes "cubbyhold-admin: TEXT" on standard error and ends with status 1.
[[noreturn]] void Fail(const std::string& text);

// What every command works with: the context its tasks run on (helpers::RunToEnd), the
// database pool and the public directory where the photographs live.
struct Tool {
  boost::asio::io_context& io;
  std::shared_ptr<services::db::Pool> pool;
  std::string public_root;
};

// Each command takes every word of the command line after the options, its own name first, and
// answers the exit status.
//
// backup [--output FILE]: the archive of the database and the photographs.
int Backup(Tool& tool, const std::vector<std::string>& args);
// restore FILE: an archive into an empty database and the public directory.
int Restore(Tool& tool, const std::vector<std::string>& args);
// small-pictures: makes the small picture of every photograph a row names that has none yet.
int SmallPictures(Tool& tool, const std::vector<std::string>& args);

}  // namespace cubbyhold::admin
