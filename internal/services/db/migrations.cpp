/*
 * Turns a directory of SQL scripts into committed schema changes, tracked by file name in a table.
 * The directory is listed and sorted once, then each script is read and handed to its own
 * transaction, which takes a lock, looks for the version and runs the script only if it is absent.
 * The first error ends the run; files committed before it stay applied, so a later run resumes at
 * the failed one.
 */
#include "internal/services/db/migrations.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

namespace cubbyhold::services::db {

using base::MakeError;

namespace {

// Serializes migration runs on one database; the number is ours alone.
constexpr std::string_view kLock = "SELECT pg_advisory_xact_lock(7305926611)";
constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS schema_migrations ("
    "version text PRIMARY KEY, applied_at timestamptz NOT NULL DEFAULT now())";
constexpr std::string_view kApplied = "SELECT 1 FROM schema_migrations WHERE version = $1";
constexpr std::string_view kRecord = "INSERT INTO schema_migrations (version) VALUES ($1)";

Result<std::vector<std::filesystem::path>> MigrationFiles(const std::filesystem::path& dir) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  // A failed increment also ends the loop, so ec is checked again below and a partial listing is
  // never applied.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".sql") files.push_back(it->path());
  }
  if (ec) return MakeError("reading migrations in " + dir.string() + ": " + ec.message());
  // Order is by characters, not numbers: 10_b.sql runs before 2_a.sql, so numeric prefixes need
  // equal width.
  std::sort(files.begin(), files.end());
  return files;
}

Result<std::string> ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return MakeError("cannot open " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One file in one transaction: the lock, the check, the script and its record commit together.
boost::asio::awaitable<Result<bool>> ApplyOne(std::shared_ptr<Pool> pool, std::string version,
                                              std::string script) {
  auto tx = co_await pool->Begin(IsolationLevel::kReadCommitted);
  if (!tx) co_return tx.error();
  // The lock comes before the check and lasts until the transaction ends. Under read committed,
  // the later check sees a row committed by the run that held the lock before.
  auto locked = co_await pool->Query(&*tx, kLock);
  if (!locked) co_return locked.error();
  auto created = co_await pool->ExecScript(&*tx, kCreateTable);
  if (!created) co_return created.error();
  Params params{P(version)};
  auto applied = co_await pool->Query(&*tx, kApplied, params);
  if (!applied) co_return applied.error();
  // Leaving without Commit makes tx roll back, which also releases the lock.
  if (applied->Size() > 0) co_return false;
  auto ran = co_await pool->ExecScript(&*tx, script);
  if (!ran) co_return MakeError(version + ": " + ran.error().message);
  auto recorded = co_await pool->Query(&*tx, kRecord, params);
  if (!recorded) co_return recorded.error();
  auto committed = co_await pool->Commit(*tx);
  if (!committed) co_return committed.error();
  co_return true;
}

}  // namespace

boost::asio::awaitable<Result<std::vector<std::string>>> ApplyMigrations(
    std::shared_ptr<Pool> pool, std::filesystem::path dir) {
  auto files = MigrationFiles(dir);
  if (!files) co_return files.error();
  std::vector<std::string> done;
  for (const auto& file : *files) {
    auto script = ReadFile(file);
    if (!script) co_return script.error();
    // 001_init.sql is recorded as 001_init; a renamed file counts as new and runs again.
    std::string version = file.stem().string();
    auto applied = co_await ApplyOne(pool, version, std::move(*script));
    if (!applied) co_return applied.error();
    if (*applied) done.push_back(version);
  }
  co_return done;
}

}  // namespace cubbyhold::services::db
