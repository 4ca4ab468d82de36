#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/services/db/db.h"

namespace cubbyhold::testing {

// The test cluster, from CUBBYHOLD_TEST_PG_HOST, _PORT, _USER, _PASSWORD and _DB (the
// database to connect to for administration). scripts/test sets them; without them a test
// that needs the database fails with a message saying so.
services::db::Settings ServerSettings();

// Blocking statements for test set-up and checks: plain libpq on a connection of their own.
using SqlValue = std::optional<std::string>;  // nullopt is NULL
using SqlRow = std::vector<SqlValue>;
using SqlRows = std::vector<SqlRow>;

// One statement (parameters $1... in text form); the server's error carries its SQLSTATE.
base::Result<SqlRows> TrySql(const services::db::Settings& where, std::string_view sql,
                             std::vector<SqlValue> params = {});
// The same, throwing std::runtime_error on failure, for statements that must work.
SqlRows Sql(const services::db::Settings& where, std::string_view sql,
            std::vector<SqlValue> params = {});

// A fresh, uniquely named database for one test binary or one test, with the schema of
// db/migrations applied (unless asked not to), dropped again when the object goes. Test
// binaries running in parallel each have their own.
class ScratchDatabase {
 public:
  explicit ScratchDatabase(bool with_schema = true);
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;
  ~ScratchDatabase();

  const std::string& name() const { return settings_.name; }
  // Connection settings of this database, ready for db::Pool or the .env of a server.
  const services::db::Settings& settings() const { return settings_; }

  SqlRows Sql(std::string_view sql, std::vector<SqlValue> params = {}) const {
    return testing::Sql(settings_, sql, std::move(params));
  }
  base::Result<SqlRows> TrySql(std::string_view sql, std::vector<SqlValue> params = {}) const {
    return testing::TrySql(settings_, sql, std::move(params));
  }
  // The first column of the statement's first row, "NULL" for SQL NULL; throws when there is
  // no row, so a check on a row that has gone fails rather than reading as NULL.
  std::string One(std::string_view sql, std::vector<SqlValue> params = {}) const;
  // The same as a number, for counts.
  int Count(std::string_view sql, std::vector<SqlValue> params = {}) const;
  // Waits until the statement's first value is the wanted one, no row reading as "NULL" (a row
  // a worker has yet to write); false after the limit.
  bool WaitFor(std::string_view sql, std::string_view want, std::chrono::milliseconds limit) const;

 private:
  services::db::Settings settings_;
};

std::unique_ptr<ScratchDatabase> CreateScratchDatabase(bool with_schema = true);

// The path of db/migrations in the source tree.
std::string MigrationsDir();

}  // namespace cubbyhold::testing
