#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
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

// A pipeline that gave no answer for this long while it had statements in flight is stuck
// behind a slow one: what comes next waits unsent, so that an idle pipeline can take it.
constexpr Clock::duration kStall = std::chrono::milliseconds(1);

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

// How long the server lately took for one statement text (a moving average), shared by every
// connection; negative until first measured. Updates may race and lose one another: it is an
// estimate.
struct Cost {
  bool Heavy() const { return recent.load(std::memory_order_relaxed) > kHeavyStatement.count(); }
  void Note(Clock::duration took) {
    Clock::rep before = recent.load(std::memory_order_relaxed);
    recent.store(before < 0 ? took.count() : (before * 3 + took.count()) / 4,
                 std::memory_order_relaxed);
  }
  std::atomic<Clock::rep> recent{-1};
};

// A statement outside any transaction, and its caller waiting for the answer. The caller waits
// until it is answered (the wait cannot be cut short; the statement time limit bounds it), so
// the text and parameters it passed stay valid until then, and nothing touches them after.
class Pending {
 public:
  Pending(std::string_view text, const Params& values, Cost& c)
      : sql(text), params(values), cost(c) {}

  // Once, by whoever has the answer. The caller resumes on its own executor.
  void Answer(Result<Rows> result) {
    answer_.emplace(std::move(result));
    if (state_.exchange(kAnswered, std::memory_order_acq_rel) == kWaiting) {
      Resume();
    }
  }

  asio::awaitable<Result<Rows>> Wait() {
    if (state_.load(std::memory_order_acquire) != kAnswered) {
      co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
          [this](auto handler) {
            waiter_ = std::make_unique<Resumer<decltype(handler)>>(std::move(handler));
            int idle = kIdle;
            if (!state_.compare_exchange_strong(idle, kWaiting, std::memory_order_acq_rel)) {
              // Answered meanwhile.
              Resume();
            }
          },
          asio::use_awaitable);
    }
    co_return std::move(*answer_);
  }

  const std::string_view sql;
  const Params& params;
  Cost& cost;

 private:
  // The waiting caller's completion handler, whatever its type.
  struct Waiting {
    virtual ~Waiting() = default;
    virtual void Resume() = 0;
  };
  template <class Handler>
  struct Resumer final : Waiting {
    explicit Resumer(Handler h) : handler(std::move(h)) {}
    void Resume() override {
      auto executor = asio::get_associated_executor(handler);
      asio::post(executor, std::move(handler));
    }
    Handler handler;
  };

  void Resume() { std::unique_ptr<Waiting>(std::move(waiter_))->Resume(); }

  static constexpr int kIdle = 0, kWaiting = 1, kAnswered = 2;
  std::atomic<int> state_{kIdle};
  std::optional<Result<Rows>> answer_;
  std::unique_ptr<Waiting> waiter_;
};
using PendingPtr = std::shared_ptr<Pending>;

// A statement sent on a pipelined connection, and what has arrived of its answer.
struct Sent {
  PendingPtr q;
  InFlight s;
  Clock::time_point at;
};

// A connection in pipeline mode and the coroutine that reads its answers (its reader). Callers
// send their statements on it themselves; the reader hands each answer to its caller in the
// order they were sent. Between statements it stays as it is, counted as an idle connection,
// as long as the pool keeps that many idle; it gives its connection back when the pool needs it
// for a transaction, when it outlived its lifetime, or when the pool closes.
struct Pipeline {
  explicit Pipeline(const asio::any_io_executor& executor) : strand(asio::make_strand(executor)) {}
  size_t Load() const { return unsent.size() + in_flight; }
  bool Parked() const { return ready && !draining && Load() == 0; }

  // Guarded by the pool's mutex.
  std::deque<PendingPtr> unsent;  // for the reader to send (the connection looked stuck)
  size_t in_flight = 0;           // being sent or sent, not yet answered
  bool ready = false;             // the connection is open and in pipeline mode
  bool draining = false;          // takes no more statements
  bool close = false;             // its connection is closed once it is done
  bool handover = false;          // draining for a caller waiting for a connection
  Clock::time_point created;      // the connection's
  Clock::time_point progress;     // the last answer, or the first statement after none
  Clock::time_point parked_since;

  // Guarded by conn_mu: the connection's libpq state and what was sent on it, oldest first.
  // The reader sets conn (on its strand) and takes it when it ends.
  std::mutex conn_mu;
  ConnectionPtr conn;
  std::deque<Sent> sent;
  bool output_pending = false;   // libpq's output buffer holds what the server did not take yet
  std::optional<Error> failure;  // the connection broke

  asio::strand<asio::any_io_executor> strand;  // the reader's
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

  bool Expired(Clock::time_point created, Clock::time_point now) const {
    return lifetime != Clock::duration::zero() && now - created >= lifetime;
  }
  bool Expired(const Connection& c, Clock::time_point now) const {
    return Expired(c.created(), now);
  }

  bool UsableFromIdle(Connection& c, Clock::time_point now) const {
    if (Expired(c, now)) return false;
    if (idle_lifetime != Clock::duration::zero() && now - c.idle_since() >= idle_lifetime) {
      return false;
    }
    return c.CheckAlive();
  }

  enum class Taken { kIdle, kSlot, kNone };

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

  // Under mu: an idle connection that is still good, or else a slot to open one in (counted in
  // open and in_use either way).
  Taken TakeLocked(ConnectionPtr& conn, std::vector<ConnectionPtr>& closing) {
    if (TakeIdleLocked(conn, closing)) return Taken::kIdle;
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
    PipelinePtr giving;
    {
      std::lock_guard lock(mu);
      ConnectionPtr conn;
      if (TakeIdleLocked(conn, closing)) co_return conn;
      // A pipeline idle between statements gives its connection back sooner than a new one
      // opens; busy ones do once their statements are answered, when nothing else is left.
      for (const auto& p : pipelines) {
        if (p->Parked()) {
          giving = p;
          break;
        }
      }
      if (giving) {
        giving->draining = giving->handover = true;
        ++handovers;
      }
      if (giving || open >= max_open) {
        waiter = std::make_shared<Waiter>(executor);
        waiters.push_back(waiter);
      } else {
        ++open;
        ++in_use;
      }
    }
    closing.clear();
    if (giving) Poke(giving);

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

  // Under mu: the pipelines that hold a connection between statements count as idle ones.
  int64_t IdleCountLocked() const {
    int64_t n = static_cast<int64_t>(idle.size());
    for (const auto& p : pipelines) n += p->Parked() ? 1 : 0;
    return n;
  }

  // Under mu: callers waiting for a connection that no pipeline is already giving back.
  bool UnservedLocked() const { return static_cast<int64_t>(waiters.size()) > handovers; }

  // Under mu: a pipeline that has lived past a lifetime of the pool's between statements.
  bool RetiredLocked(const Pipeline& p, Clock::time_point now) const {
    if (lifetime != Clock::duration::zero() && now - p.created >= lifetime) return true;
    return idle_lifetime != Clock::duration::zero() && now - p.parked_since >= idle_lifetime;
  }

  // Sends a statement on the least loaded pipeline, or on a new one while there are fewer than
  // max_pipelines and a connection can be had without waiting. A pipeline that gave no answer
  // for a while (a slow statement) gets it queued instead, for its reader to send once it moves
  // again, unless another pipeline takes it first. False when no pipeline can take it, or when
  // the text is a heavy one: the caller then runs it on a connection of its own (RunAlone).
  bool Submit(const PendingPtr& q) {
    if (q->cost.Heavy()) return false;
    for (;;) {
      std::vector<ConnectionPtr> closing;
      std::vector<PipelinePtr> retired;
      PipelinePtr started, target;
      ConnectionPtr conn;
      {
        std::lock_guard lock(mu);
        const Clock::time_point now = Clock::now();
        Pipeline* best = nullptr;
        int64_t taking = 0;
        for (const auto& p : pipelines) {
          if (p->draining) continue;
          if (p->Parked() && RetiredLocked(*p, now)) {
            p->draining = p->close = true;
            retired.push_back(p);
            continue;
          }
          ++taking;
          if (best == nullptr || p->Load() < best->Load()) best = p.get();
        }
        if ((best == nullptr || best->Load() > 0) && taking < max_pipelines && !closed &&
            TakeLocked(conn, closing) != Taken::kNone) {
          started = std::make_shared<Pipeline>(executor);
          started->unsent.push_back(q);
          pipelines.push_back(started);
        } else if (best != nullptr && best->ready &&
                   (best->Load() == 0 || (best->unsent.empty() && now - best->progress < kStall))) {
          if (best->in_flight++ == 0) best->progress = now;
          for (const auto& p : pipelines) {
            if (p.get() == best) target = p;
          }
        } else if (best != nullptr) {
          best->unsent.push_back(q);
        } else {
          return false;
        }
      }
      closing.clear();
      for (const auto& p : retired) Poke(p);
      if (started) {
        asio::co_spawn(started->strand, Drive(shared_from_this(), started, std::move(conn)),
                       asio::detached);
        return true;
      }
      if (!target || SendOn(target, q)) return true;
      // Its connection broke before the statement was sent: it may go elsewhere.
      std::lock_guard lock(mu);
      --target->in_flight;
      target->draining = true;
    }
  }

  // Sends on a pipeline the caller counted it in; false when its connection broke first.
  static bool SendOn(const PipelinePtr& p, const PendingPtr& q) {
    bool sent = false;
    bool wake = false;
    {
      std::lock_guard lock(p->conn_mu);
      if (p->failure) return false;
      auto s = p->conn->Send(q->sql, q->params);
      if (!s) {
        p->failure = s.error();
        wake = true;
      } else {
        sent = true;
        p->sent.push_back(Sent{q, std::move(*s), Clock::now()});
        if (!p->output_pending) {
          auto flushed = p->conn->FlushSome();
          if (!flushed) {
            p->failure = flushed.error();
          } else {
            p->output_pending = !*flushed;
          }
          // The reader waits for the server to take the rest, or fails what was sent.
          wake = !flushed || !*flushed;
        }
      }
    }
    if (wake) Poke(p);
    return sent;
  }

  // Makes the pipeline's reader look at its state again, ending the wait it may be in.
  static void Poke(const PipelinePtr& p) {
    asio::post(p->strand, [p] {
      if (p->conn) p->conn->CancelWait();
    });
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
    auto answer = co_await lease->Exec(q->sql, q->params);
    telemetry::StatementDuration().Observe(telemetry::SecondsSince(start));
    q->cost.Note(Clock::now() - start);
    q->Answer(std::move(answer));
  }

  // The reader of a pipeline, on its strand: opens its connection when it was given none, sends
  // what was queued for it, and hands out the answers as they arrive, until the pipeline is
  // drained; then the connection goes back to the pool. When the connection breaks, the
  // statements sent on it fail with it, and those not yet sent are queued anew.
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
    std::optional<Error> broken;
    if (!conn->EnterPipeline()) broken = MakeError("the database connection refused pipeline mode");
    const Clock::time_point created = conn->created();
    {
      std::lock_guard lock(p->conn_mu);
      p->conn = std::move(conn);
    }

    // The server works on one statement of a connection after the other: one's share is the
    // time from the previous answer (or from its sending, if later) to its own.
    Clock::time_point last_answer;
    size_t answered = 0;
    std::deque<PendingPtr> batch;
    std::vector<Sent> done;
    while (!broken) {
      bool leave = false;
      {
        std::lock_guard lock(pool->mu);
        const Clock::time_point now = Clock::now();
        p->ready = true;
        p->created = created;
        p->in_flight -= answered;
        if (answered > 0) p->progress = p->parked_since = now;
        // An expired connection takes no more, and neither does one a waiter (a transaction,
        // say) could have: otherwise steady traffic would keep it from ever coming back.
        if (pool->Expired(created, now) || pool->UnservedLocked() || pool->closed) {
          p->draining = true;
        }
        if (p->Load() == 0 && !p->draining) pool->StealLocked(*p);
        if (p->Parked() && pool->IdleCountLocked() > pool->max_idle) p->draining = true;
        if (p->Load() == 0 && p->draining) {
          std::erase(pool->pipelines, p);
          leave = true;
        } else {
          if (p->in_flight == 0 && !p->unsent.empty()) p->progress = now;
          p->in_flight += p->unsent.size();
          batch.swap(p->unsent);
        }
      }
      if (leave) break;

      bool write = false;
      {
        std::lock_guard lock(p->conn_mu);
        bool queued = false;
        while (!batch.empty() && !p->failure) {
          auto s = p->conn->Send(batch.front()->sql, batch.front()->params);
          if (!s) {
            p->failure = s.error();
            break;
          }
          p->sent.push_back(Sent{std::move(batch.front()), std::move(*s), Clock::now()});
          batch.pop_front();
          queued = true;
        }
        if (queued && !p->failure && !p->output_pending) {
          auto flushed = p->conn->FlushSome();
          if (!flushed) {
            p->failure = flushed.error();
          } else {
            p->output_pending = !*flushed;
          }
        }
        if (p->failure) broken = *p->failure;
        write = p->output_pending;
      }
      if (broken) break;

      // Nothing may suspend between the look at the state above and the start of this wait:
      // a Poke lands either before the look or on the wait.
      auto ready = co_await p->conn->WaitReady(write);
      {
        std::lock_guard lock(p->conn_mu);
        if (!ready) p->failure = ready.error();
        if (!p->failure && p->output_pending) {
          auto flushed = p->conn->FlushSome();
          if (!flushed) {
            p->failure = flushed.error();
          } else {
            p->output_pending = !*flushed;
          }
        }
        if (!p->failure) {
          if (auto read = p->conn->ReadSome(); !read) p->failure = read.error();
        }
        while (!p->failure && !p->sent.empty()) {
          auto complete = p->conn->Collect(p->sent.front().s);
          if (!complete) {
            p->failure = complete.error();
            break;
          }
          if (!*complete) break;
          done.push_back(std::move(p->sent.front()));
          p->sent.pop_front();
        }
        if (p->failure) broken = *p->failure;
      }
      answered = done.size();
      for (auto& d : done) {
        const Clock::time_point now = Clock::now();
        d.q->cost.Note(now - std::max(d.at, last_answer));
        last_answer = now;
        d.q->Answer(d.s.Take());
      }
      done.clear();
    }

    std::deque<Sent> failed;
    ConnectionPtr finished;
    {
      std::lock_guard lock(p->conn_mu);
      failed.swap(p->sent);
      finished = std::move(p->conn);
    }
    bool close = false;
    bool handover = false;
    {
      std::lock_guard lock(pool->mu);
      std::erase(pool->pipelines, p);
      p->draining = true;
      p->in_flight = 0;
      for (auto& q : p->unsent) batch.push_back(std::move(q));
      p->unsent.clear();
      close = p->close;
      handover = p->handover;
    }
    if (broken || close) {
      finished->MarkBroken();
    } else {
      finished->ExitPipeline();
    }
    pool->Release(std::move(finished));
    if (handover) {
      // Only now that the waiter got it: meanwhile no busy pipeline drains for that waiter.
      std::lock_guard lock(pool->mu);
      --pool->handovers;
    }
    if (!broken) co_return;
    for (auto& d : failed) d.q->Answer(*broken);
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

  // Tells the pipelines to give their connections back once their statements are answered.
  void Close() {
    std::vector<PipelinePtr> all;
    {
      std::lock_guard lock(mu);
      closed = true;
      for (const auto& p : pipelines) p->draining = true;
      all = pipelines;
    }
    for (const auto& p : all) Poke(p);
  }

  // The record of a statement text; one per text, kept for the life of the pool.
  Cost& CostOf(std::string_view sql) {
    std::lock_guard lock(cost_mu);
    auto it = cost.find(sql);
    if (it == cost.end()) it = cost.try_emplace(std::string(sql)).first;
    return it->second;
  }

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
  const int64_t max_pipelines;
  const Clock::duration lifetime;
  const Clock::duration idle_lifetime;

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
  std::vector<PipelinePtr> pipelines;  // their connections count as in use unless parked
  int64_t handovers = 0;               // pipelines draining to give their connection to a waiter
  bool closed = false;                 // the Pool is gone: pipelines end once drained

  std::mutex cost_mu;
  std::unordered_map<std::string, Cost, TextHash, std::equal_to<>> cost;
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

Pool::~Pool() { impl_->Close(); }

asio::awaitable<Result<Rows>> Pool::Query(std::string_view sql, Params params) {
  if (auto checked = CheckTextParams(params); !checked) co_return checked.error();
  auto pool = impl_;
  auto q = std::make_shared<Pending>(sql, params, pool->CostOf(sql));
  if (pool->Submit(q)) {
    // On a shared connection the statement's time includes its turn behind the others.
    const auto start = std::chrono::steady_clock::now();
    auto answer = co_await q->Wait();
    telemetry::StatementDuration().Observe(telemetry::SecondsSince(start));
    co_return answer;
  }
  co_await Impl::RunAlone(pool, q);
  co_return co_await q->Wait();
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
