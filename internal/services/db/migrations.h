#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "internal/services/db/db.h"

namespace cubbyhold::services::db {

// Applies every *.sql file of dir that the database has not seen yet, in the order of their
// names, each in a transaction of its own together with its row in schema_migrations. Runs
// started at the same time against one database take turns. Returns the names applied.
boost::asio::awaitable<Result<std::vector<std::string>>> ApplyMigrations(std::shared_ptr<Pool> pool,
                                                                         std::filesystem::path dir);

}  // namespace cubbyhold::services::db
