#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/services/backup/backup.h"
#include "internal/services/db/db.h"

// What the archive needs to know of the schema, read from PostgreSQL's catalogue so that a
// table or column added by a later migration is carried without a change here.
namespace cubbyhold::services::backup {

// The data tables of the current schema (every ordinary table except the migration record, the
// derived find_word and those an extension owns), parents before the tables whose foreign keys
// name them.
boost::asio::awaitable<base::Result<std::vector<Table>>> ReadTables(db::Pool& pool, db::Tx* tx);

// The applied migrations, oldest first; none when the schema was made without the migration
// command.
boost::asio::awaitable<base::Result<std::vector<std::string>>> ReadMigrations(db::Pool& pool,
                                                                              db::Tx* tx);

// A column filled from a sequence (an identity or serial column) and that sequence's name.
struct SequenceColumn {
  std::string table;
  std::string quoted_column;
  std::string sequence;
};
boost::asio::awaitable<base::Result<std::vector<SequenceColumn>>> ReadSequences(db::Pool& pool,
                                                                                db::Tx* tx);

}  // namespace cubbyhold::services::backup
