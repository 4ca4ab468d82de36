/*
 * Gives tests PostgreSQL databases of their own and blocking SQL on them. ServerSettings reads the
 * administrative connection from the environment; ScratchDatabase creates and drops its database
 * through it and runs its own statements on a copy that carries the new name. Statements go
 * through TrySql, which connects and disconnects each time, so no session state, open transaction
 * or temporary table carries over between calls.
 */
#include "tests/support/pg.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "internal/services/db/migrations.h"
#include "tests/support/async.h"

namespace cubbyhold::testing {

namespace db = services::db;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) {
    throw std::runtime_error(std::string(name) +
                             " is not set: run the tests through scripts/test, which starts a "
                             "PostgreSQL cluster for them");
  }
  return v;
}

// Doubles an embedded quote, so a"b becomes "a""b". A database name cannot be sent as a $1
// parameter, so it has to be quoted into the statement text.
std::string Identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

db::Settings ServerSettings() {
  db::Settings s;
  s.host = Env("CUBBYHOLD_TEST_PG_HOST");
  s.port = Env("CUBBYHOLD_TEST_PG_PORT");
  s.user = Env("CUBBYHOLD_TEST_PG_USER");
  s.password = Env("CUBBYHOLD_TEST_PG_PASSWORD");
  s.name = Env("CUBBYHOLD_TEST_PG_DB");
  return s;
}

base::Result<SqlRows> TrySql(const db::Settings& where, std::string_view sql,
                             std::vector<SqlValue> params) {
  std::string conninfo = db::ConnectionString(where);
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    // Copied first, as PQfinish frees the buffer the message lives in.
    std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    return base::MakeError(message);
  }
  // libpq would otherwise print server notices to stderr.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  std::vector<const char*> values;
  // A null pointer is SQL NULL to libpq, while "" stays an empty string. The pointers reach into
  // params, which must not change before the call.
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  std::string text(sql);
  // PQexecParams takes a single statement, and the final 0 asks for text results, so true reads as
  // t.
  PGresult* r = PQexecParams(conn, text.c_str(), static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0);
  base::Result<SqlRows> out = SqlRows{};
  ExecStatusType status = PQresultStatus(r);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
    for (int i = 0; i < PQntuples(r); ++i) {
      SqlRow row;
      for (int j = 0; j < PQnfields(r); ++j) {
        if (PQgetisnull(r, i, j)) {
          row.emplace_back();
        } else {
          row.emplace_back(std::string(PQgetvalue(r, i, j), PQgetlength(r, i, j)));
        }
      }
      out->push_back(std::move(row));
    }
  } else {
    // The field is null when the error did not come from the server, as after a lost connection,
    // and a std::string cannot be built from a null pointer.
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    out = base::Error{PQresultErrorMessage(r), base::ErrorKind::kDatabase,
                      state != nullptr ? state : ""};
  }
  PQclear(r);
  PQfinish(conn);
  return out;
}

SqlRows Sql(const db::Settings& where, std::string_view sql, std::vector<SqlValue> params) {
  auto rows = TrySql(where, sql, std::move(params));
  if (!rows) {
    throw std::runtime_error("SQL failed: " + std::string(sql) + ": " + rows.error().message);
  }
  return std::move(*rows);
}

std::string MigrationsDir() { return std::string(CUBBYHOLD_SOURCE_DIR) + "/db/migrations"; }

ScratchDatabase::ScratchDatabase(bool with_schema) : settings_(ServerSettings()) {
  static std::atomic<int> counter{0};
  std::random_device rd;
  // The pid tells processes apart, the counter tells objects within one process apart, and the
  // random part helps avoid a database left by an earlier process with the same pid.
  settings_.name = "cubbyhold_test_" + std::to_string(::getpid()) + "_" +
                   std::to_string(counter++) + "_" + std::to_string(rd() % 100000);
  testing::Sql(ServerSettings(), "CREATE DATABASE " + Identifier(settings_.name));
  if (!with_schema) return;
  auto applied = RunAsync(
      [this](boost::asio::any_io_executor ex)
          -> boost::asio::awaitable<base::Result<std::vector<std::string>>> {
        auto pool = std::make_shared<db::Pool>(ex, settings_);
        co_return co_await db::ApplyMigrations(pool, MigrationsDir());
      },
      2);
  if (!applied) {
    // The destructor does not run after a throwing constructor, so the new database has to be
    // dropped here.
    testing::Sql(ServerSettings(), "DROP DATABASE " + Identifier(settings_.name) + " WITH (FORCE)");
    throw std::runtime_error("applying the schema failed: " + applied.error().message);
  }
}

// Uses TrySql and ignores its result, since an exception leaving a destructor would end the whole
// test program.
ScratchDatabase::~ScratchDatabase() {
  // FORCE ends connections a test left open (a pool still holding idle ones).
  auto dropped = testing::TrySql(
      ServerSettings(), "DROP DATABASE IF EXISTS " + Identifier(settings_.name) + " WITH (FORCE)");
  (void)dropped;
}

std::string ScratchDatabase::One(std::string_view sql, std::vector<SqlValue> params) const {
  return Sql(sql, std::move(params)).at(0).at(0).value_or("NULL");
}

int ScratchDatabase::Count(std::string_view sql, std::vector<SqlValue> params) const {
  return std::stoi(One(sql, std::move(params)));
}

bool ScratchDatabase::WaitFor(std::string_view sql, std::string_view want,
                              std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  // A limit of zero or less gives false without running the statement; a failing statement throws
  // instead of being tried again.
  while (std::chrono::steady_clock::now() < end) {
    const SqlRows rows = Sql(sql);
    if ((rows.empty() ? "NULL" : rows.at(0).at(0).value_or("NULL")) == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

std::unique_ptr<ScratchDatabase> CreateScratchDatabase(bool with_schema) {
  return std::make_unique<ScratchDatabase>(with_schema);
}

}  // namespace cubbyhold::testing
