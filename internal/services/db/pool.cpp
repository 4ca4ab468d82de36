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
#include <utility>
#include <vector>

#include "internal/services/db/connection.h"
#include "internal/services/db/db.h"
#include "internal/services/db/pipeline.h"
#include "internal/services/telemetry/telemetry.h"

namespace cubbyhold::services::db {

using base::MakeError;

namespace asio = boost::asio;
using Clock = Connection::Clock;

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

}  // namespace

struct Pool::Impl final : std::enable_shared_from_this<Pool::Impl>, ConnectionSource {
  Impl(asio::any_io_executor ex, Settings s)
      : executor(std::move(ex)),
        conninfo(ConnectionString(s) + SessionSettings(s.statement_timeout)),
        max_open(s.max_open_conns > 0 ? s.max_open_conns : kDefaultMaxOpen),
        max_idle(std::min(s.max_idle_conns > 0 ? s.max_idle_conns : kDefaultMaxIdle, max_open)),
        lifetimes{Seconds(s.max_conn_lifetime), Seconds(s.max_idle_conn_lifetime)},
        pool_wait(s.pool_wait),
        statement_duration(s.statement_duration),
        pipelines(
            *this, mu, executor,
            {std::min(kDefaultMaxPipelines, max_open), max_idle, lifetimes, s.statement_duration}) {
  }

  bool Expired(const Connection& c, Clock::time_point now) const {
    return lifetimes.Expired(c.created(), now);
  }

  bool UsableFromIdle(Connection& c, Clock::time_point now) const {
    if (Expired(c, now)) return false;
    if (lifetimes.IdleExpired(c.idle_since(), now)) return false;
    return c.CheckAlive();
  }

  // Under mu: an idle connection that is still good (counted in in_use). Idle ones found
  // unusable go to closing.
  bool TakeIdleLocked(ConnectionPtr& conn, std::vector<ConnectionPtr>& closing) {
    Clock::time_point now = Clock::now();
    while (!idle.empty()) {
      ConnectionPtr c = std::move(idle.back());
      idle.pop_back();
      if (UsableFromIdle(*c, now)) {
        ++in_use;
        conn = std::move(c);
        return true;
      }
      --open;
      closing.push_back(std::move(c));
    }
    return false;
  }

  bool TakeLocked(ConnectionPtr& conn, std::vector<ConnectionPtr>& closing) override {
    if (TakeIdleLocked(conn, closing)) return true;
    if (open >= max_open) return false;
    ++open;
    ++in_use;
    return true;
  }

  int64_t IdleLocked() const override { return static_cast<int64_t>(idle.size()); }
  int64_t WaitingLocked() const override { return static_cast<int64_t>(waiters.size()); }
  std::shared_ptr<ConnectionSource> Share() override { return shared_from_this(); }

  asio::awaitable<Result<ConnectionPtr>> Acquire() override {
    const auto start = std::chrono::steady_clock::now();
    auto conn = co_await Take();
    telemetry::ObserveSince(pool_wait, start);
    co_return conn;
  }

  asio::awaitable<Result<ConnectionPtr>> Take() {
    std::vector<ConnectionPtr> closing;
    std::shared_ptr<Waiter> waiter;
    std::shared_ptr<Pipeline> giving;
    {
      std::lock_guard lock(mu);
      ConnectionPtr conn;
      if (TakeIdleLocked(conn, closing)) co_return conn;
      giving = pipelines.HandOverLocked();
      if (giving || open >= max_open) {
        waiter = std::make_shared<Waiter>(executor);
        waiters.push_back(waiter);
      } else {
        ++open;
        ++in_use;
      }
    }
    closing.clear();
    if (giving) Pipelines::Poke(giving);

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
  asio::awaitable<Result<ConnectionPtr>> Open() override {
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

  // Under mu: the pipelines that hold a connection between statements count as idle ones.
  int64_t IdleCountLocked() const { return IdleLocked() + pipelines.ParkedLocked(); }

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

  void Release(ConnectionPtr c) override {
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
        if (reusable && IdleCountLocked() < max_idle) {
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
    Lease(std::shared_ptr<Impl> pool, ConnectionPtr conn, bool apart = false)
        : pool_(std::move(pool)), conn_(std::move(conn)), apart_(apart) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() {
      if (!conn_) return;
      if (apart_) {
        pool_->CloseApart(std::move(conn_));
      } else {
        pool_->Release(std::move(conn_));
      }
    }
    Connection* operator->() const { return conn_.get(); }

   private:
    std::shared_ptr<Impl> pool_;
    ConnectionPtr conn_;
    bool apart_;
  };

  // A connection for a transaction of its own kind (Pool::BeginApart), outside the open
  // limit and the idle list.
  asio::awaitable<Result<ConnectionPtr>> OpenApart() {
    {
      std::lock_guard lock(mu);
      if (apart >= kMostApart) {
        co_return MakeError("too many long transactions at once (at most " +
                            std::to_string(kMostApart) + ")");
      }
      ++apart;
    }
    auto c = std::make_unique<Connection>(executor);
    auto connected = co_await c->Connect(conninfo);
    if (!connected) {
      c.reset();
      CloseApart(nullptr);
      co_return connected.error();
    }
    co_return c;
  }

  // Closing it ends whatever transaction it still has on the server's side.
  void CloseApart(ConnectionPtr c) {
    c.reset();
    std::lock_guard lock(mu);
    --apart;
  }

  asio::any_io_executor executor;
  const std::string conninfo;
  const int64_t max_open;
  const int64_t max_idle;
  const Lifetimes lifetimes;
  prometheus::Histogram* const pool_wait;
  prometheus::Histogram* const statement_duration;

  mutable std::mutex mu;
  std::vector<ConnectionPtr> idle;  // the most recently used last
  int64_t open = 0;                 // idle, in use, or being opened
  int64_t in_use = 0;
  int64_t apart = 0;  // connections of BeginApart, open or being opened, beside the others
  std::deque<std::shared_ptr<Waiter>> waiters;

  // The connection back-off, guarded by mu.
  std::optional<Error> last_failure;  // the last attempt failed with this
  Clock::duration retry_delay = Clock::duration::zero();
  Clock::time_point retry_at;
  bool retrying = false;  // an attempt after a failure is under way
  std::minstd_rand random{std::random_device{}()};

  // The statements outside transactions, on connections of the pool; under mu as well.
  Pipelines pipelines;
};

struct Tx::State {
  std::shared_ptr<Pool::Impl> pool;
  ConnectionPtr conn;
  bool apart = false;  // a connection of BeginApart: closed at the end, not given back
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
  if (state_->apart) {
    pool->CloseApart(std::move(state_->conn));
    return;
  }
  asio::co_spawn(pool->executor, Pool::Impl::RollBack(pool, std::move(state_->conn)),
                 asio::detached);
}

Pool::Pool(asio::any_io_executor executor, Settings settings)
    : impl_(std::make_shared<Impl>(std::move(executor), std::move(settings))) {}

Pool::~Pool() { impl_->pipelines.Close(); }

asio::awaitable<Result<Rows>> Pool::Query(std::string_view sql, Params params) {
  if (auto checked = CheckTextParams(params); !checked) co_return checked.error();
  auto pool = impl_;
  co_return co_await pool->pipelines.Query(sql, params);
}

asio::awaitable<Result<Rows>> Pool::Query(Tx* tx, std::string_view sql, Params params) {
  if (tx == nullptr) co_return co_await Query(sql, std::move(params));
  if (!tx->state_ || !tx->state_->conn) co_return MakeError(kTxDoneText);
  if (auto checked = CheckTextParams(params); !checked) co_return checked.error();
  const auto start = std::chrono::steady_clock::now();
  auto rows = co_await tx->state_->conn->Exec(sql, std::move(params));
  telemetry::ObserveSince(tx->state_->pool->statement_duration, start);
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

asio::awaitable<Result<Tx>> Pool::BeginApart(IsolationLevel level) {
  auto pool = impl_;
  auto conn = co_await pool->OpenApart();
  if (!conn) co_return conn.error();
  auto begun = co_await (*conn)->ExecSimple(BeginText(level));
  if (!begun) {
    pool->CloseApart(std::move(*conn));
    co_return begun.error();
  }
  co_return Tx(std::make_unique<Tx::State>(Tx::State{pool, std::move(*conn), true}));
}

asio::awaitable<Result<void>> Pool::Commit(Tx& tx) {
  if (!tx.state_ || !tx.state_->conn) co_return MakeError(kTxDoneText);
  Impl::Lease lease(tx.state_->pool, std::move(tx.state_->conn), tx.state_->apart);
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
  const int64_t idle = impl_->IdleCountLocked();
  const int64_t parked = idle - static_cast<int64_t>(impl_->idle.size());
  return PoolStats{impl_->open, impl_->in_use - parked, idle, impl_->max_open};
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
