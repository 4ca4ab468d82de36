#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "internal/services/db/db.h"

struct pg_conn;

namespace cubbyhold::services::db {

// A statement text prepared on one connection under a name of its own. In pipeline mode the
// name is used before the server has answered the preparation, so a failed preparation is kept
// here for the statements that were sent after it.
struct Prepared {
  std::string name;
  std::optional<Error> failure;
};

// One statement sent in pipeline mode, and what has arrived of its answer so far.
class InFlight {
 public:
  // Failure wins, then the answer.
  Result<Rows> Take();

 private:
  friend class Connection;
  enum class Stage { kPrepare, kExecute, kSync };

  std::shared_ptr<Prepared> prepared;
  Stage stage = Stage::kExecute;
  std::optional<Rows> answer;
  std::optional<Error> failure;
};

// One libpq connection in non-blocking mode, its socket watched by Asio. Used by one caller at a
// time: the pool hands it out whole and takes it back whole, or, in pipeline mode, serialises
// the calls of its senders and of its reader.
class Connection {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Connection(boost::asio::any_io_executor executor);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // conninfo: ConnectionString followed by SessionSettings.
  boost::asio::awaitable<Result<void>> Connect(std::string conninfo);

  // One statement with parameters (extended protocol); each text is prepared once on this
  // connection and executed by name from then on.
  boost::asio::awaitable<Result<Rows>> Exec(std::string_view sql, Params params);
  // Any number of statements without parameters (simple protocol).
  boost::asio::awaitable<Result<Rows>> ExecSimple(std::string_view sql);

  // Pipeline mode: statements are sent without waiting for the answers of earlier ones, and
  // their answers arrive in the order they were sent. Each statement is followed by a sync
  // point of its own, so a failing one is a failure of that statement alone. Exec and
  // ExecSimple are for outside pipeline mode only.
  bool EnterPipeline();
  // Needs every answer taken; otherwise the connection is given up.
  void ExitPipeline();
  // Queues a statement (its preparation first, when the text is new on this connection) and
  // its sync point, and writes what the server's side takes at once; fails when the connection
  // is broken. Whatever could not be written waits in libpq's output buffer (FlushSome).
  Result<InFlight> Send(std::string_view sql, const Params& params);
  // Writes what the output buffer holds, without waiting: true once it is empty. libpq reads
  // what the server sent meanwhile when the server's side is full.
  Result<bool> FlushSome();
  // Reads what the server sent, without waiting.
  Result<void> ReadSome();
  // Takes what has arrived of the answer to the oldest statement in flight, without waiting:
  // true once it is complete, false when more has to be read first.
  Result<bool> Collect(InFlight& s);
  // Waits until the server sent more, or also until it takes more when write is set, or until
  // CancelWait; a wait cut short that way succeeds. Called from one coroutine at a time.
  boost::asio::awaitable<Result<void>> WaitReady(bool write);
  // Ends a WaitReady under way; from the executor (strand) that waits.
  void CancelWait();

  // Reads whatever the server sent while the connection sat idle, without waiting. A server
  // that closed the connection (restart, terminated backend) makes it unusable.
  bool CheckAlive();
  // Given up by its user: closed when given back, never reused.
  void MarkBroken() { broken_ = true; }
  // Unusable: the server or the network broke it. Such a connection is closed, never reused.
  bool Broken() const;
  // Outside any transaction block, so it can serve the next caller as it is.
  bool Idle() const;

  Clock::time_point created() const { return created_; }
  Clock::time_point idle_since() const { return idle_since_; }
  void set_idle_since(Clock::time_point t) { idle_since_ = t; }

 private:
  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  boost::asio::awaitable<Result<void>> Wait(boost::asio::posix::stream_descriptor::wait_type what);
  boost::asio::awaitable<Result<Rows>> Finish();
  // Points the socket watcher at libpq's current socket, which may change while connecting.
  void WatchSocket();
  Error ConnectionError() const;

  pg_conn* conn_ = nullptr;
  boost::asio::posix::stream_descriptor socket_;
  bool SendPrepared(const Prepared& p, const Params& params);

  std::unordered_map<std::string, std::shared_ptr<Prepared>, StringHash, std::equal_to<>>
      statements_;
  uint64_t next_statement_ = 0;
  bool broken_ = false;
  Clock::time_point created_ = Clock::now();
  Clock::time_point idle_since_ = created_;
};

// Without DB_STATEMENT_TIMEOUT a statement may run this many seconds before the server cancels
// it, so a runaway statement gives its connection back.
inline constexpr int64_t kDefaultStatementTimeout = 60;

// What every session gets on top of the connection string: UTF-8 text and ISO dates, which the
// readers expect whatever the server's defaults are, and the statement time limit (seconds;
// 0 or less: the default).
std::string SessionSettings(int64_t statement_timeout_seconds);

// libpq's text for a failure of the connection itself, on one line.
std::string OneLine(std::string_view libpq_message);

}  // namespace cubbyhold::services::db
