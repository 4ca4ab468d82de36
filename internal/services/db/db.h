#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/timestamp.h"

struct pg_result;

namespace prometheus {
class Histogram;
}

namespace cubbyhold::services::db {

using base::Error;
using base::Result;

// What the database set-up needs of the configuration.
template <class E>
concept Env = requires(const E& e) {
  { e.DBHost() } -> std::convertible_to<std::string>;
  { e.DBPort() } -> std::convertible_to<std::string>;
  { e.DBName() } -> std::convertible_to<std::string>;
  { e.DBUser() } -> std::convertible_to<std::string>;
  { e.DBPassword() } -> std::convertible_to<std::string>;
  { e.DBMaxOpenConns() } -> std::convertible_to<int64_t>;
  { e.DBMaxIdleConns() } -> std::convertible_to<int64_t>;
  { e.DBMaxConnLifetime() } -> std::convertible_to<int64_t>;
  { e.DBMaxIdleConnLifetime() } -> std::convertible_to<int64_t>;
  { e.DBStatementTimeout() } -> std::convertible_to<int64_t>;
};

struct Settings {
  std::string host, port, name, user, password;
  int64_t max_open_conns = 0;          // <= 0: the pool's default
  int64_t max_idle_conns = 0;          // <= 0: the pool's default
  int64_t max_conn_lifetime = 0;       // seconds; <= 0: unlimited
  int64_t max_idle_conn_lifetime = 0;  // seconds; <= 0: unlimited
  int64_t statement_timeout = 0;       // seconds; <= 0: 60
  // Where the pool reports its timings; null: not measured.
  prometheus::Histogram* pool_wait = nullptr;
  prometheus::Histogram* statement_duration = nullptr;
};

// The key='value' connection string; every value is quoted and escaped, so a password with a
// space or a quote reaches the server intact.
std::string ConnectionString(const Settings& s);

// A bound parameter in text form; nullopt binds NULL. The server infers each type.
using Param = std::optional<std::string>;
using Params = std::vector<Param>;

inline Param P(int64_t v) { return std::to_string(v); }
inline Param P(std::string v) { return Param(std::move(v)); }
inline Param P(std::string_view v) { return Param(std::string(v)); }
inline Param P(const char* v) { return Param(std::string(v)); }
inline Param P(const std::optional<int64_t>& v) { return v ? P(*v) : std::nullopt; }

// The rows of one statement, in text form. Readers fail with a conversion error on NULL or on
// text that is not of the asked kind.
class Rows {
 public:
  Rows();
  explicit Rows(pg_result* result);
  int Size() const;
  int Columns() const;
  // The server's command tag ("INSERT 0 1", "COMMIT", "ROLLBACK"); "" when empty.
  std::string_view CommandStatus() const;
  bool IsNull(int row, int col) const;
  std::string_view Text(int row, int col) const;  // "" for NULL
  Result<std::string> String(int row, int col) const;
  Result<int64_t> Int64(int row, int col) const;
  Result<std::optional<int64_t>> OptionalInt64(int row, int col) const;
  Result<models::Timestamp> Time(int row, int col) const;

 private:
  std::shared_ptr<pg_result> result_;
};

// Parses PostgreSQL's text form of timestamptz ("2024-01-01 09:00:00.123456+09[:30]").
Result<models::Timestamp> ParseTimestamp(std::string_view text);
// Formats a timestamp with its offset for a parameter ("2024-01-01T09:00:00.000000+09:00").
std::string FormatTimestampParam(const models::Timestamp& t);

enum class IsolationLevel { kReadCommitted, kRepeatableRead, kSerializable };

class Connection;
class Pool;

// An open read-write transaction holding one connection. Destroyed without a successful
// Commit, it is rolled back and its connection goes back to the pool.
class Tx {
 public:
  Tx();
  Tx(Tx&&) noexcept;
  Tx& operator=(Tx&&) noexcept;
  ~Tx();

 private:
  friend class Pool;
  struct State;
  explicit Tx(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

struct PoolStats {
  int64_t open = 0;
  int64_t in_use = 0;
  int64_t idle = 0;
  int64_t max_open = 0;
};

// Connections to PostgreSQL driven by libpq's non-blocking API on Asio. Safe to use from any
// number of coroutines on any thread of the io_context.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  Pool(boost::asio::any_io_executor executor, Settings settings);
  ~Pool();

  // One statement in an implicit transaction of its own. It shares a pooled connection with
  // the statements of concurrent callers (pipeline mode), each failing or succeeding alone;
  // transaction blocks go through Begin and Commit (a statement here that opens one fails).
  boost::asio::awaitable<Result<Rows>> Query(std::string_view sql, Params params = {});
  // One statement on the transaction when given, otherwise on the pool.
  boost::asio::awaitable<Result<Rows>> Query(Tx* tx, std::string_view sql, Params params = {});
  // Several statements in one text, simple protocol, no parameters (migrations).
  boost::asio::awaitable<Result<void>> ExecScript(std::string_view sql);
  // The same on the transaction when given, otherwise on the pool.
  boost::asio::awaitable<Result<void>> ExecScript(Tx* tx, std::string_view sql);

  boost::asio::awaitable<Result<Tx>> Begin(IsolationLevel level);
  // A transaction that may stay open for minutes (a backup's snapshot) on a connection opened
  // for it alone and counted apart from the open limit, so that however long it lasts it holds
  // none of the connections the statements of requests need. At most kMostApart are open at
  // once; beyond that it fails at once. The connection is closed when the transaction ends.
  boost::asio::awaitable<Result<Tx>> BeginApart(IsolationLevel level);
  static constexpr int64_t kMostApart = 4;
  // Fails when the server did not commit (a COMMIT after a failed statement reports ROLLBACK).
  boost::asio::awaitable<Result<void>> Commit(Tx& tx);

  // Opens (or reuses) one connection and checks the server answers.
  boost::asio::awaitable<Result<void>> Ping();

  PoolStats Stats() const;

 private:
  struct Impl;
  // Shared with every transaction and every rollback still under way, so a connection can find
  // its way back to the pool even while the Pool object itself is being destroyed.
  std::shared_ptr<Impl> impl_;
  friend class Tx;
  friend boost::asio::awaitable<Result<std::shared_ptr<Pool>>> Init(
      boost::asio::any_io_executor executor, Settings settings);
};

// Opens the pool and pings the server; start-up waits as long as the connection attempt takes.
// Then opens the idle connections the pool keeps, so the first requests need not; one that
// cannot be opened now is opened when needed.
boost::asio::awaitable<Result<std::shared_ptr<Pool>>> Init(boost::asio::any_io_executor executor,
                                                           Settings settings);

template <Env E>
Settings SettingsFrom(const E& env) {
  return Settings{env.DBHost(),
                  env.DBPort(),
                  env.DBName(),
                  env.DBUser(),
                  env.DBPassword(),
                  env.DBMaxOpenConns(),
                  env.DBMaxIdleConns(),
                  env.DBMaxConnLifetime(),
                  env.DBMaxIdleConnLifetime(),
                  env.DBStatementTimeout()};
}

}  // namespace cubbyhold::services::db
