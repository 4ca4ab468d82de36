#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/services/db/connection.h"
#include "internal/services/db/db.h"
#include "internal/services/telemetry/telemetry.h"

namespace cubbyhold::services::db {

using base::MakeError;

namespace asio = boost::asio;
using Clock = Connection::Clock;
using ConnectionPtr = std::unique_ptr<Connection>;

namespace {

// Without a configured limit the pool stays well below PostgreSQL's default max_connections
// (100), and keeps as many idle connections as database/sql does by default.
constexpr int64_t kDefaultMaxOpen = 64;
constexpr int64_t kDefaultMaxIdle = 2;
// Statements outside transactions share this many connections at most (fewer when the open
// limit is lower), each carrying the statements of many callers at once in pipeline mode.
// Measured with 64 clients reading one place each: 4 to 8 serve best, 16 and more do worse
// (the server switches between more backends for the same work); 8 leaves heavier statements
// more backends to run on. Transactions can still open up to the open limit.
constexpr int64_t kDefaultMaxPipelines = 8;

// A statement text that lately kept the server busy longer than this runs on a connection of
// its own, as before pipelining: on a shared connection everything queued behind it would
// wait, and the few shared connections would cap how many of them the server runs at once.
constexpr Clock::duration kHeavyStatement = std::chrono::milliseconds(1);

// After a failed connection attempt the next waits, doubling from the first delay to the last;
// meanwhile callers get the last failure at once instead of each trying again.
constexpr Clock::duration kFirstRetryDelay = std::chrono::milliseconds(50);
constexpr Clock::duration kLastRetryDelay = std::chrono::seconds(2);

// libpq sends a text parameter only up to its first NUL: refuse rather than store less.
Result<void> CheckTextParams(const Params& params) {
  for (const auto& p : params) {
    if (p && p->find('\0') != std::string::npos) {
      return MakeError("a text parameter contains a NUL byte");
    }
  }
  return {};
}

constexpr const char* kTxDoneText = "sql: transaction has already been committed or rolled back";
constexpr const char* kCommitFailedText = "commit failed: the transaction was rolled back";

Clock::duration Seconds(int64_t n) {
  return n > 0 ? Clock::duration(std::chrono::seconds(n)) : Clock::duration::zero();
}

const char* BeginText(IsolationLevel level) {
  switch (level) {
    case IsolationLevel::kRepeatableRead:
      return "BEGIN ISOLATION LEVEL REPEATABLE READ READ WRITE";
    case IsolationLevel::kSerializable:
      return "BEGIN ISOLATION LEVEL SERIALIZABLE READ WRITE";
    case IsolationLevel::kReadCommitted:
      break;
  }
  return "BEGIN ISOLATION LEVEL READ COMMITTED READ WRITE";
}

// A caller queued while every connection is out. Release hands it a connection, or, when the
// released one had to be closed, the right to open one of its own.
struct Waiter {
  explicit Waiter(asio::any_io_executor executor) : wake(std::move(executor), 1) {}
  ConnectionPtr conn;
  asio::experimental::concurrent_channel<void(boost::system::error_code)> wake;
};

// A statement outside any transaction, waiting for its answer from a pipelined connection.
struct Pending {
  Pending(asio::any_io_executor executor, std::string_view text, Params values)
      : sql(text), params(std::move(values)), done(std::move(executor), 1) {}
  void Answer(Result<Rows> result) {
    answer = std::move(result);
    done.try_send(boost::system::error_code());
  }

  // Copied: a caller that stops waiting leaves the statement queued, and its frame goes.
  std::string sql;
  Params params;
  std::optional<Result<Rows>> answer;
  asio::experimental::concurrent_channel<void(boost::system::error_code)> done;
};
using PendingPtr = std::shared_ptr<Pending>;

// A connection in pipeline mode, from the moment its first statement is queued until its last
// answer arrived; then it goes back to the pool like any other. Guarded by the pool's mutex.
struct Pipeline {
  size_t Load() const { return unsent.size() + in_flight; }

  std::deque<PendingPtr> unsent;
  size_t in_flight = 0;
  // Takes no more statements (the connection outlived its lifetime, or broke).
  bool draining = false;
};
using PipelinePtr = std::shared_ptr<Pipeline>;

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

struct Pool::Impl : std::enable_shared_from_this<Pool::Impl> {
  Impl(asio::any_io_executor ex, Settings s)
      : executor(std::move(ex)),
        conninfo(ConnectionString(s) + SessionSettings(s.statement_timeout)),
        max_open(s.max_open_conns > 0 ? s.max_open_conns : kDefaultMaxOpen),
        max_idle(std::min(s.max_idle_conns > 0 ? s.max_idle_conns : kDefaultMaxIdle, max_open)),
        max_pipelines(std::min(kDefaultMaxPipelines, max_open)),
        lifetime(Seconds(s.max_conn_lifetime)),
        idle_lifetime(Seconds(s.max_idle_conn_lifetime)) {}

  bool Expired(const Connection& c, Clock::time_point now) const {
    return lifetime != Clock::duration::zero() && now - c.created() >= lifetime;
  }

  bool UsableFromIdle(Connection& c, Clock::time_point now) const {
    if (Expired(c, now)) return false;
    if (idle_lifetime != Clock::duration::zero() && now - c.idle_since() >= idle_lifetime) {
      return false;
    }
    return c.CheckAlive();
  }

  enum class Taken { kIdle, kSlot, kNone };

  // Under mu: an idle connection that is still good, or else a slot to open one in (counted in
  // open and in_use either way). Idle ones found unusable go to closing.
  Taken TakeLocked(ConnectionPtr& conn, std::vector<ConnectionPtr>& closing) {
    Clock::time_point now = Clock::now();
    while (!idle.empty()) {
      ConnectionPtr c = std::move(idle.back());
      idle.pop_back();
      if (UsableFromIdle(*c, now)) {
        ++in_use;
        conn = std::move(c);
        return Taken::kIdle;
      }
      --open;
      closing.push_back(std::move(c));
    }
    if (open >= max_open) return Taken::kNone;
    ++open;
    ++in_use;
    return Taken::kSlot;
  }

  asio::awaitable<Result<ConnectionPtr>> Acquire() {
    const auto start = std::chrono::steady_clock::now();
    auto conn = co_await Take();
    telemetry::PoolWait().Observe(telemetry::SecondsSince(start));
    co_return conn;
  }

  asio::awaitable<Result<ConnectionPtr>> Take() {
    std::vector<ConnectionPtr> closing;
    std::shared_ptr<Waiter> waiter;
    {
      std::lock_guard lock(mu);
      ConnectionPtr conn;
      switch (TakeLocked(conn, closing)) {
        case Taken::kIdle:
          co_return conn;
        case Taken::kSlot:
          break;
        case Taken::kNone:
          waiter = std::make_shared<Waiter>(executor);
          waiters.push_back(waiter);
          break;
      }
    }
    closing.clear();

    if (waiter) {
      auto [ec] = co_await waiter->wake.async_receive(asio::as_tuple(asio::use_awaitable));
      if (ec) {
        // Cancelled while queued. A grant made in the meantime is passed on, not lost.
        bool granted = false;
        {
          std::lock_guard lock(mu);
          auto it = std::find(waiters.begin(), waiters.end(), waiter);
          if (it != waiters.end()) {
            waiters.erase(it);
          } else {
            granted = true;
          }
        }
        if (granted && waiter->conn) {
          Release(std::move(waiter->conn));
        } else if (granted) {
          PassOnSlot();
        }
        co_return MakeError("waiting for a database connection: " + ec.message());
      }
      if (waiter->conn) co_return std::move(waiter->conn);
    }
    co_return co_await Open();
  }

  // A slot is held (counted in open and in_use): fill it with a fresh connection.
  asio::awaitable<Result<ConnectionPtr>> Open() {
    bool retry = false;
    if (auto refused = StartAttempt(retry)) {
      PassOnSlot();
      co_return std::move(*refused);
    }
    auto c = std::make_unique<Connection>(executor);
    auto connected = co_await c->Connect(conninfo);
    EndAttempt(retry, connected ? nullptr : &connected.error());
    if (!connected) {
      c.reset();
      PassOnSlot();
      co_return connected.error();
    }
    co_return c;
  }

  // While the database keeps refusing, one attempt at a time tries again, once the back-off
  // has passed (retry is set for it); every other caller gets the last failure.
  std::optional<Error> StartAttempt(bool& retry) {
    std::lock_guard lock(mu);
    if (!last_failure) return std::nullopt;
    if (retrying || Clock::now() < retry_at) return *last_failure;
    retrying = retry = true;
    return std::nullopt;
  }

  void EndAttempt(bool retry, const Error* failure) {
    std::lock_guard lock(mu);
    if (retry) retrying = false;
    if (!failure) {
      last_failure.reset();
      retry_delay = Clock::duration::zero();
      return;
    }
    // Attempts that were already under way when the first of them failed do not lengthen the
    // wait: it grows once per round of retrying.
    const bool new_round = retry || !last_failure;
    last_failure = *failure;
    if (!new_round) return;
    retry_delay = retry_delay == Clock::duration::zero()
                      ? kFirstRetryDelay
                      : std::min<Clock::duration>(retry_delay * 2, kLastRetryDelay);
    // Jitter keeps processes that lost their database together from retrying in step.
    std::uniform_int_distribution<Clock::rep> jitter(retry_delay.count() / 2, retry_delay.count());
    retry_at = Clock::now() + Clock::duration(jitter(random));
  }

  // Queues a statement on the least loaded pipeline, or on a new one while there are fewer
  // than max_pipelines and a connection can be had without waiting. False when neither, or
  // when the text is a heavy one: the caller then runs it on a connection of its own
  // (RunAlone).
  bool Submit(PendingPtr q) {
    std::vector<ConnectionPtr> closing;
    PipelinePtr started;
    ConnectionPtr conn;
    {
      std::lock_guard lock(mu);
      if (auto it = cost.find(q->sql); it != cost.end() && it->second > kHeavyStatement) {
        return false;
      }
      Pipeline* best = nullptr;
      int64_t taking = 0;
      for (const auto& p : pipelines) {
        if (p->draining) continue;
        ++taking;
        if (best == nullptr || p->Load() < best->Load()) best = p.get();
      }
      if ((best == nullptr || best->Load() > 0) && taking < max_pipelines &&
          TakeLocked(conn, closing) != Taken::kNone) {
        started = std::make_shared<Pipeline>();
        started->unsent.push_back(std::move(q));
        pipelines.push_back(started);
      } else if (best != nullptr) {
        best->unsent.push_back(std::move(q));
      } else {
        return false;
      }
    }
    closing.clear();
    if (started) {
      asio::co_spawn(executor, Drive(shared_from_this(), std::move(started), std::move(conn)),
                     asio::detached);
    }
    return true;
  }

  // Under mu: a pipeline with nothing to do takes what waits unsent on the busiest other one,
  // whose connection is still busy with what it sent (a slow statement, say).
  void StealLocked(Pipeline& idle_one) {
    Pipeline* busiest = nullptr;
    for (const auto& p : pipelines) {
      if (p.get() == &idle_one || p->unsent.empty()) continue;
      if (busiest == nullptr || p->unsent.size() > busiest->unsent.size()) busiest = p.get();
    }
    if (busiest != nullptr) idle_one.unsent.swap(busiest->unsent);
  }

  // A statement on a connection of its own, for when no pipeline can take it.
  static asio::awaitable<void> RunAlone(std::shared_ptr<Impl> pool, PendingPtr q) {
    auto conn = co_await pool->Acquire();
    if (!conn) {
      q->Answer(conn.error());
      co_return;
    }
    Lease lease(pool, std::move(*conn));
    Clock::time_point start = Clock::now();
    auto answer = co_await lease->Exec(q->sql, std::move(q->params));
    telemetry::StatementDuration().Observe(telemetry::SecondsSince(start));
    {
      std::lock_guard lock(pool->mu);
      pool->NoteCostLocked(q->sql, Clock::now() - start);
    }
    q->Answer(std::move(answer));
  }

  // Under mu: a moving average of how long the server took for a statement text.
  void NoteCostLocked(const std::string& sql, Clock::duration took) {
    auto [it, added] = cost.try_emplace(sql, took);
    if (!added) it->second = (it->second * 3 + took) / 4;
  }

  // Sends what callers queued on the pipeline and hands out the answers as they arrive, until
  // nothing is left; then the connection goes back to the pool. When the connection breaks,
  // the statements sent on it fail with it, and those not yet sent are queued anew.
  static asio::awaitable<void> Drive(std::shared_ptr<Impl> pool, PipelinePtr p,
                                     ConnectionPtr conn) {
    if (!conn) {
      auto opened = co_await pool->Open();
      if (!opened) {
        std::deque<PendingPtr> failed;
        {
          std::lock_guard lock(pool->mu);
          std::erase(pool->pipelines, p);
          failed.swap(p->unsent);
        }
        for (auto& q : failed) q->Answer(opened.error());
        co_return;
      }
      conn = std::move(*opened);
    }

    struct Sent {
      PendingPtr q;
      InFlight s;
      Clock::time_point at;
    };
    // The server works on one statement of a connection after the other: one's share is the
    // time from the previous answer (or from its sending, if later) to its own.
    Clock::time_point last_answer;
    std::deque<Sent> sent;
    std::deque<PendingPtr> batch;
    std::optional<Error> broken;
    if (!conn->EnterPipeline()) broken = MakeError("the database connection refused pipeline mode");
    while (!broken) {
      {
        std::lock_guard lock(pool->mu);
        // An expired connection takes no more, and neither does one a waiter (a transaction,
        // say) could have: otherwise steady traffic would keep it from ever coming back.
        if (pool->Expired(*conn, Clock::now()) || !pool->waiters.empty()) p->draining = true;
        if (p->unsent.empty() && sent.empty() && !p->draining) pool->StealLocked(*p);
        if (p->unsent.empty() && sent.empty()) {
          std::erase(pool->pipelines, p);
          break;
        }
        p->in_flight += p->unsent.size();
        batch.swap(p->unsent);
      }
      while (!batch.empty()) {
        auto s = conn->Send(batch.front()->sql, batch.front()->params);
        if (!s) {
          broken = s.error();
          break;
        }
        sent.push_back(Sent{std::move(batch.front()), std::move(*s), Clock::now()});
        batch.pop_front();
      }
      if (broken) break;
      if (auto flushed = co_await conn->Flush(); !flushed) {
        broken = flushed.error();
        break;
      }
      while (!sent.empty()) {
        auto complete = conn->Collect(sent.front().s);
        if (!complete) {
          broken = complete.error();
          break;
        }
        if (*complete) {
          Sent done = std::move(sent.front());
          sent.pop_front();
          Clock::time_point now = Clock::now();
          {
            std::lock_guard lock(pool->mu);
            --p->in_flight;
            pool->NoteCostLocked(done.q->sql, now - std::max(done.at, last_answer));
          }
          last_answer = now;
          done.q->Answer(done.s.Take());
          continue;
        }
        {
          // What came meanwhile is sent before waiting, so the server has it at hand.
          std::lock_guard lock(pool->mu);
          if (!p->unsent.empty()) break;
        }
        if (auto input = co_await conn->AwaitInput(); !input) {
          broken = input.error();
          break;
        }
      }
    }

    if (!broken) {
      conn->ExitPipeline();
      pool->Release(std::move(conn));
      co_return;
    }
    {
      std::lock_guard lock(pool->mu);
      std::erase(pool->pipelines, p);
      p->draining = true;
      p->in_flight = 0;
      for (auto& q : p->unsent) batch.push_back(std::move(q));
      p->unsent.clear();
    }
    conn->MarkBroken();
    pool->Release(std::move(conn));
    for (auto& done : sent) done.q->Answer(*broken);
    for (auto& q : batch) {
      if (!pool->Submit(q)) asio::co_spawn(pool->executor, RunAlone(pool, q), asio::detached);
    }
  }

  // Opens idle connections up to max_idle, all at once; one that cannot be opened is left to
  // be opened when needed.
  static asio::awaitable<void> Fill(std::shared_ptr<Impl> pool) {
    using Op = decltype(asio::co_spawn(pool->executor, OpenIdle(pool), asio::deferred));
    std::vector<Op> ops;
    for (int64_t i = 0; i < pool->max_idle; ++i) {
      ops.push_back(asio::co_spawn(pool->executor, OpenIdle(pool), asio::deferred));
    }
    co_await asio::experimental::make_parallel_group(std::move(ops))
        .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  }

  static asio::awaitable<void> OpenIdle(std::shared_ptr<Impl> pool) {
    {
      std::lock_guard lock(pool->mu);
      if (pool->open >= pool->max_idle || pool->open >= pool->max_open) co_return;
      ++pool->open;
      ++pool->in_use;
    }
    auto conn = co_await pool->Open();
    if (conn) pool->Release(std::move(*conn));
  }

  // A slot whose connection could not be opened goes to the next waiter, or is given up.
  void PassOnSlot() {
    std::shared_ptr<Waiter> next;
    {
      std::lock_guard lock(mu);
      if (waiters.empty()) {
        --open;
        --in_use;
        return;
      }
      next = std::move(waiters.front());
      waiters.pop_front();
    }
    next->wake.try_send(boost::system::error_code());
  }

  void Release(ConnectionPtr c) {
    Clock::time_point now = Clock::now();
    bool reusable = !c->Broken() && c->Idle() && !Expired(*c, now);
    std::shared_ptr<Waiter> next;
    {
      std::lock_guard lock(mu);
      if (!waiters.empty()) {
        next = std::move(waiters.front());
        waiters.pop_front();
        if (reusable) next->conn = std::move(c);
      } else {
        --in_use;
        if (reusable && static_cast<int64_t>(idle.size()) < max_idle) {
          c->set_idle_since(now);
          idle.push_back(std::move(c));
        } else {
          --open;
        }
      }
    }
    // A connection not kept is closed here, outside the lock.
    c.reset();
    if (next) next->wake.try_send(boost::system::error_code());
  }

  // Ends a transaction that was abandoned, then gives its connection back.
  static asio::awaitable<void> RollBack(std::shared_ptr<Impl> pool, ConnectionPtr conn) {
    auto rolled_back = co_await conn->ExecSimple("ROLLBACK");
    (void)rolled_back;  // a failed rollback leaves the connection unusable; Release sees that
    pool->Release(std::move(conn));
  }

  // Holds a connection for one call and gives it back however the call ends.
  class Lease {
   public:
    Lease(std::shared_ptr<Impl> pool, ConnectionPtr conn)
        : pool_(std::move(pool)), conn_(std::move(conn)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() {
      if (conn_) pool_->Release(std::move(conn_));
    }
    Connection* operator->() const { return conn_.get(); }

   private:
    std::shared_ptr<Impl> pool_;
    ConnectionPtr conn_;
  };

  asio::any_io_executor executor;
  const std::string conninfo;
  const int64_t max_open;
  const int64_t max_idle;
  const int64_t max_pipelines;
  const Clock::duration lifetime;
  const Clock::duration idle_lifetime;

  mutable std::mutex mu;
  std::vector<ConnectionPtr> idle;  // the most recently used last
  int64_t open = 0;                 // idle, in use, or being opened
  int64_t in_use = 0;
  std::deque<std::shared_ptr<Waiter>> waiters;

  // The connection back-off, guarded by mu.
  std::optional<Error> last_failure;  // the last attempt failed with this
  Clock::duration retry_delay = Clock::duration::zero();
  Clock::time_point retry_at;
  bool retrying = false;  // an attempt after a failure is under way
  std::minstd_rand random{std::random_device{}()};
  std::vector<PipelinePtr> pipelines;  // their connections count as in use
  std::unordered_map<std::string, Clock::duration, TextHash, std::equal_to<>> cost;
};

struct Tx::State {
  std::shared_ptr<Pool::Impl> pool;
  ConnectionPtr conn;
};

Tx::Tx() = default;
Tx::Tx(std::unique_ptr<State> state) : state_(std::move(state)) {}
Tx::Tx(Tx&&) noexcept = default;

Tx& Tx::operator=(Tx&& other) noexcept {
  if (this != &other) {
    Tx previous(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

Tx::~Tx() {
  if (!state_ || !state_->conn) return;
  auto pool = state_->pool;
  asio::co_spawn(pool->executor, Pool::Impl::RollBack(pool, std::move(state_->conn)),
                 asio::detached);
}

Pool::Pool(asio::any_io_executor executor, Settings settings)
    : impl_(std::make_shared<Impl>(std::move(executor), std::move(settings))) {}

Pool::~Pool() = default;

asio::awaitable<Result<Rows>> Pool::Query(std::string_view sql, Params params) {
  if (auto checked = CheckTextParams(params); !checked) co_return checked.error();
  auto pool = impl_;
  auto q = std::make_shared<Pending>(pool->executor, sql, std::move(params));
  if (pool->Submit(q)) {
    // On a shared connection the statement's time includes its turn behind the others.
    const auto start = std::chrono::steady_clock::now();
    auto [ec] = co_await q->done.async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return MakeError("waiting for the database: " + ec.message());
    telemetry::StatementDuration().Observe(telemetry::SecondsSince(start));
  } else {
    co_await Impl::RunAlone(pool, q);
  }
  co_return std::move(*q->answer);
}

asio::awaitable<Result<Rows>> Pool::Query(Tx* tx, std::string_view sql, Params params) {
  if (tx == nullptr) co_return co_await Query(sql, std::move(params));
  if (!tx->state_ || !tx->state_->conn) co_return MakeError(kTxDoneText);
  if (auto checked = CheckTextParams(params); !checked) co_return checked.error();
  const auto start = std::chrono::steady_clock::now();
  auto rows = co_await tx->state_->conn->Exec(sql, std::move(params));
  telemetry::StatementDuration().Observe(telemetry::SecondsSince(start));
  co_return rows;
}

asio::awaitable<Result<void>> Pool::ExecScript(std::string_view sql) {
  auto pool = impl_;
  auto conn = co_await pool->Acquire();
  if (!conn) co_return conn.error();
  Impl::Lease lease(pool, std::move(*conn));
  auto done = co_await lease->ExecSimple(sql);
  if (!done) co_return done.error();
  co_return Result<void>{};
}

asio::awaitable<Result<void>> Pool::ExecScript(Tx* tx, std::string_view sql) {
  if (tx == nullptr) co_return co_await ExecScript(sql);
  if (!tx->state_ || !tx->state_->conn) co_return MakeError(kTxDoneText);
  auto done = co_await tx->state_->conn->ExecSimple(sql);
  if (!done) co_return done.error();
  co_return Result<void>{};
}

asio::awaitable<Result<Tx>> Pool::Begin(IsolationLevel level) {
  auto pool = impl_;
  auto conn = co_await pool->Acquire();
  if (!conn) co_return conn.error();
  auto begun = co_await (*conn)->ExecSimple(BeginText(level));
  if (!begun) {
    pool->Release(std::move(*conn));
    co_return begun.error();
  }
  co_return Tx(std::make_unique<Tx::State>(Tx::State{pool, std::move(*conn)}));
}

asio::awaitable<Result<void>> Pool::Commit(Tx& tx) {
  if (!tx.state_ || !tx.state_->conn) co_return MakeError(kTxDoneText);
  Impl::Lease lease(tx.state_->pool, std::move(tx.state_->conn));
  auto committed = co_await lease->ExecSimple("COMMIT");
  if (!committed) co_return committed.error();
  // After a failed statement the server answers COMMIT with ROLLBACK, and that is no success.
  if (committed->CommandStatus() != "COMMIT") co_return MakeError(kCommitFailedText);
  co_return Result<void>{};
}

asio::awaitable<Result<void>> Pool::Ping() {
  auto pool = impl_;
  auto conn = co_await pool->Acquire();
  if (!conn) co_return conn.error();
  Impl::Lease lease(pool, std::move(*conn));
  auto answered = co_await lease->ExecSimple("");
  if (!answered) co_return answered.error();
  co_return Result<void>{};
}

PoolStats Pool::Stats() const {
  std::lock_guard lock(impl_->mu);
  return PoolStats{impl_->open, impl_->in_use, static_cast<int64_t>(impl_->idle.size()),
                   impl_->max_open};
}

asio::awaitable<Result<std::shared_ptr<Pool>>> Init(asio::any_io_executor executor,
                                                    Settings settings) {
  auto pool = std::make_shared<Pool>(std::move(executor), std::move(settings));
  auto pinged = co_await pool->Ping();
  if (!pinged) co_return pinged.error();
  // Connections opened now are not opened during the first requests.
  co_await Pool::Impl::Fill(pool->impl_);
  co_return pool;
}

}  // namespace cubbyhold::services::db
