#include "internal/services/db/connection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace cubbyhold::services::db {

using base::MakeError;

namespace asio = boost::asio;
using Descriptor = asio::posix::stream_descriptor;

namespace {

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// The server's own errors keep their primary message and SQLSTATE; libpq's local failures
// (a lost connection, for one) carry no SQLSTATE and stay generic.
Error ResultError(const PGresult* r) {
  const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  if (state != nullptr && primary != nullptr) {
    const char* constraint = PQresultErrorField(r, PG_DIAG_CONSTRAINT_NAME);
    return Error{primary, base::ErrorKind::kDatabase, state,
                 constraint != nullptr ? constraint : ""};
  }
  return Error{OneLine(PQresultErrorMessage(r))};
}

bool Fatal(const PGresult* r) {
  const char* severity = PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED);
  return severity != nullptr &&
         (std::string_view(severity) == "FATAL" || std::string_view(severity) == "PANIC");
}

bool OpensBlock(PGresult* r) {
  std::string_view tag = PQcmdStatus(r);
  return tag == "BEGIN" || tag == "START TRANSACTION";
}

void IgnoreNotice(void*, const char*) {}

}  // namespace

std::string SessionSettings(int64_t statement_timeout_seconds) {
  if (statement_timeout_seconds <= 0) statement_timeout_seconds = kDefaultStatementTimeout;
  // The server takes at most INT_MAX milliseconds (about 24 days).
  statement_timeout_seconds = std::min<int64_t>(statement_timeout_seconds, INT32_MAX / 1000);
  // The value is a number we formatted, so it needs no escaping inside the quoted options.
  return " client_encoding='UTF8' options='-c DateStyle=ISO,MDY -c statement_timeout=" +
         std::to_string(statement_timeout_seconds * 1000) + "'";
}

std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      out += text[i];
      continue;
    }
    while (i + 1 < text.size() && (text[i + 1] == '\t' || text[i + 1] == ' ')) ++i;
    out += ' ';
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return out;
}

Connection::Connection(asio::any_io_executor executor) : socket_(std::move(executor)) {}

Connection::~Connection() {
  // libpq owns the socket and closes it in PQfinish; Asio only stops watching it.
  if (socket_.is_open()) socket_.release();
  if (conn_ != nullptr) PQfinish(conn_);
}

Error Connection::ConnectionError() const {
  if (conn_ == nullptr) return MakeError("out of memory");
  return MakeError(OneLine(PQerrorMessage(conn_)));
}

void Connection::WatchSocket() {
  if (socket_.is_open()) socket_.release();
  int fd = PQsocket(conn_);
  if (fd < 0) return;
  boost::system::error_code ec;
  socket_.assign(fd, ec);
}

asio::awaitable<Result<void>> Connection::Wait(Descriptor::wait_type what) {
  auto [ec] = co_await socket_.async_wait(what, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return MakeError("waiting for the database: " + ec.message());
  co_return Result<void>{};
}

asio::awaitable<Result<void>> Connection::Connect(std::string conninfo) {
  conn_ = PQconnectStart(conninfo.c_str());
  if (conn_ == nullptr || PQstatus(conn_) == CONNECTION_BAD) co_return ConnectionError();
  PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);

  // Before the first poll libpq wants to write; afterwards it says what it waits for. The
  // socket can change between attempts (several addresses for one host name), so the watcher
  // is pointed at the current one each time.
  PostgresPollingStatusType status = PGRES_POLLING_WRITING;
  while (status != PGRES_POLLING_OK) {
    if (status == PGRES_POLLING_FAILED) co_return ConnectionError();
    WatchSocket();
    if (!socket_.is_open()) co_return ConnectionError();
    auto ready = co_await Wait(status == PGRES_POLLING_READING ? Descriptor::wait_read
                                                               : Descriptor::wait_write);
    if (!ready) co_return ready.error();
    status = PQconnectPoll(conn_);
  }
  if (PQsetnonblocking(conn_, 1) != 0) co_return ConnectionError();
  WatchSocket();
  created_ = idle_since_ = Clock::now();
  co_return Result<void>{};
}

asio::awaitable<Result<Rows>> Connection::Finish() {
  for (;;) {
    int flushed = PQflush(conn_);
    if (flushed == 0) break;
    if (flushed < 0) co_return ConnectionError();
    auto ready = co_await Wait(Descriptor::wait_write);
    if (!ready) co_return ready.error();
  }

  // Every result up to libpq's final null is taken, so the connection is ready for the next
  // statement; the first failure wins, otherwise the last result is the answer.
  ResultPtr answer;
  std::optional<Error> failure;
  for (;;) {
    while (PQisBusy(conn_)) {
      auto ready = co_await Wait(Descriptor::wait_read);
      if (!ready) co_return ready.error();
      if (!PQconsumeInput(conn_)) co_return ConnectionError();
    }
    ResultPtr r(PQgetResult(conn_));
    if (!r) break;
    switch (PQresultStatus(r.get())) {
      case PGRES_COMMAND_OK:
      case PGRES_TUPLES_OK:
      case PGRES_EMPTY_QUERY:
        answer = std::move(r);
        break;
      case PGRES_COPY_IN:
      case PGRES_COPY_OUT:
      case PGRES_COPY_BOTH:
        // The COPY sub-protocol is never spoken here; the connection cannot be brought back.
        broken_ = true;
        co_return MakeError("COPY is not supported");
      default:
        if (!failure) failure = ResultError(r.get());
        break;
    }
  }
  if (failure) co_return *failure;
  if (!answer) co_return MakeError("the database returned no result");
  co_return Rows(answer.release());
}

bool Connection::SendPrepared(const Prepared& p, const Params& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& v : params) values.push_back(v ? v->c_str() : nullptr);
  return PQsendQueryPrepared(conn_, p.name.c_str(), static_cast<int>(values.size()), values.data(),
                             nullptr, nullptr, 0) != 0;
}

asio::awaitable<Result<Rows>> Connection::Exec(std::string_view sql, Params params) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    auto p = std::make_shared<Prepared>(Prepared{"cubbyhold_" + std::to_string(next_statement_++)});
    std::string text(sql);
    if (!PQsendPrepare(conn_, p->name.c_str(), text.c_str(), 0, nullptr)) {
      co_return ConnectionError();
    }
    auto prepared = co_await Finish();
    if (!prepared) co_return prepared.error();
    it = statements_.emplace(std::move(text), std::move(p)).first;
  }
  if (!SendPrepared(*it->second, params)) co_return ConnectionError();
  co_return co_await Finish();
}

asio::awaitable<Result<Rows>> Connection::ExecSimple(std::string_view sql) {
  std::string text(sql);
  if (!PQsendQuery(conn_, text.c_str())) co_return ConnectionError();
  co_return co_await Finish();
}

Result<Rows> InFlight::Take() {
  if (prepared && prepared->failure) return *prepared->failure;
  if (failure) return *failure;
  if (!answer) return MakeError("the database returned no result");
  return std::move(*answer);
}

bool Connection::EnterPipeline() { return PQenterPipelineMode(conn_) != 0; }

void Connection::ExitPipeline() {
  if (!PQexitPipelineMode(conn_)) broken_ = true;
}

Result<InFlight> Connection::Send(std::string_view sql, const Params& params) {
  InFlight s;
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    auto p = std::make_shared<Prepared>(Prepared{"cubbyhold_" + std::to_string(next_statement_++)});
    std::string text(sql);
    if (!PQsendPrepare(conn_, p->name.c_str(), text.c_str(), 0, nullptr)) return ConnectionError();
    it = statements_.emplace(std::move(text), std::move(p)).first;
    s.stage = InFlight::Stage::kPrepare;
  }
  s.prepared = it->second;
  if (!SendPrepared(*s.prepared, params) || !PQpipelineSync(conn_)) return ConnectionError();
  return s;
}

asio::awaitable<Result<void>> Connection::Flush() {
  for (;;) {
    int flushed = PQflush(conn_);
    if (flushed == 0) co_return Result<void>{};
    if (flushed < 0) co_return ConnectionError();
    // The server may be waiting for us to read its answers before it reads more, so either
    // side getting ready goes on: what it sent goes into libpq's buffer.
    auto [order, write_ec, read_ec] =
        co_await asio::experimental::make_parallel_group(
            socket_.async_wait(Descriptor::wait_write, asio::deferred),
            socket_.async_wait(Descriptor::wait_read, asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    auto ec = order[0] == 0 ? write_ec : read_ec;
    if (ec) co_return MakeError("waiting for the database: " + ec.message());
    if (order[0] == 1 && !PQconsumeInput(conn_)) co_return ConnectionError();
  }
}

Result<bool> Connection::Collect(InFlight& s) {
  for (;;) {
    if (PQisBusy(conn_)) return false;
    ResultPtr r(PQgetResult(conn_));
    if (s.stage == InFlight::Stage::kSync) {
      if (r && PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC) break;
      // Nothing else may come here but the failure of the connection itself.
      broken_ = true;
      return r ? ResultError(r.get()) : ConnectionError();
    }
    if (!r) {
      s.stage =
          s.stage == InFlight::Stage::kPrepare ? InFlight::Stage::kExecute : InFlight::Stage::kSync;
      continue;
    }
    switch (PQresultStatus(r.get())) {
      case PGRES_COMMAND_OK:
      case PGRES_TUPLES_OK:
      case PGRES_EMPTY_QUERY:
        if (s.stage != InFlight::Stage::kExecute) break;
        if (OpensBlock(r.get())) {
          // Every statement ends its implicit transaction at its sync point; one that opened a
          // block instead took the statements sent after it into that block. The connection is
          // given up (the server rolls the block back), and they fail with it.
          broken_ = true;
          return MakeError("a statement outside a transaction opened a transaction block");
        }
        s.answer = Rows(r.release());
        break;
      case PGRES_PIPELINE_ABORTED:
        // Skipped because its preparation failed; that failure is the answer.
        break;
      case PGRES_COPY_IN:
      case PGRES_COPY_OUT:
      case PGRES_COPY_BOTH:
        broken_ = true;
        return MakeError("COPY is not supported");
      default:
        if (Fatal(r.get())) {
          // The server ends the session (a terminated backend, a shutdown): nothing sent after
          // this statement will be answered.
          broken_ = true;
          return ResultError(r.get());
        }
        if (s.stage == InFlight::Stage::kPrepare) {
          // Later statements of the same text were sent by this name already; they fail with
          // this error, and the next one prepares the text anew.
          s.prepared->failure = ResultError(r.get());
          std::erase_if(statements_, [&](const auto& e) { return e.second == s.prepared; });
        } else if (!s.failure) {
          s.failure = ResultError(r.get());
        }
        break;
    }
  }
  return true;
}

asio::awaitable<Result<void>> Connection::AwaitInput() {
  auto ready = co_await Wait(Descriptor::wait_read);
  if (!ready) co_return ready.error();
  if (!PQconsumeInput(conn_)) co_return ConnectionError();
  co_return Result<void>{};
}

bool Connection::CheckAlive() {
  if (Broken()) return false;
  // An idle connection is never sent anything unasked but the reason the server is about to
  // close it, and then the end of the stream: anything readable means it is gone.
  pollfd p{PQsocket(conn_), POLLIN, 0};
  int n = ::poll(&p, 1, 0);
  return n == 0;
}

bool Connection::Broken() const {
  return broken_ || conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK;
}

bool Connection::Idle() const { return PQtransactionStatus(conn_) == PQTRANS_IDLE; }

}  // namespace cubbyhold::services::db
