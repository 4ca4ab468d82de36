#include "internal/services/db/pipeline.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <optional>
#include <utility>

#include "internal/services/telemetry/telemetry.h"

namespace cubbyhold::services::db {

namespace asio = boost::asio;
using base::MakeError;
using Clock = Connection::Clock;

namespace {

// A statement text that lately kept the server busy longer than this runs on a connection of
// its own, as before pipelining: on a shared connection everything queued behind it would
// wait, and the few shared connections would cap how many of them the server runs at once.
constexpr Clock::duration kHeavyStatement = std::chrono::milliseconds(1);

// A pipeline that gave no answer for this long while it had statements in flight is stuck
// behind a slow one: what comes next waits unsent, so that an idle pipeline can take it.
constexpr Clock::duration kStall = std::chrono::milliseconds(1);

}  // namespace

bool Cost::Heavy() const {
  return recent.load(std::memory_order_relaxed) > kHeavyStatement.count();
}

void Cost::Note(Clock::duration took) {
  Clock::rep before = recent.load(std::memory_order_relaxed);
  recent.store(before < 0 ? took.count() : (before * 3 + took.count()) / 4,
               std::memory_order_relaxed);
}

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

// A statement sent on a pipelined connection, and what has arrived of its answer.
struct Sent {
  std::shared_ptr<Pending> q;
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
  // For the reader to send (the connection looked stuck).
  std::deque<std::shared_ptr<Pending>> unsent;
  size_t in_flight = 0;        // being sent or sent, not yet answered
  bool ready = false;          // the connection is open and in pipeline mode
  bool draining = false;       // takes no more statements
  bool close = false;          // its connection is closed once it is done
  bool handover = false;       // draining for a caller waiting for a connection
  Clock::time_point created;   // the connection's
  Clock::time_point progress;  // the last answer, or the first statement after none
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

// What the reader of one pipeline carries from one round to the next.
struct Pipelines::Reader {
  Clock::time_point created;  // the connection's
  // The server works on one statement of a connection after the other: one's share is the
  // time from the previous answer (or from its sending, if later) to its own.
  Clock::time_point last_answer;
  size_t answered = 0;           // in the round before
  std::deque<PendingPtr> batch;  // to send in this round; when the reader ends, not sent
  std::vector<Sent> done;        // answered in this round
  std::optional<Error> broken;   // the connection's failure
};

namespace {

// Under conn_mu: queues one statement on the connection, taking q only when it is sent; false
// when the connection broke, which the pipeline then records.
bool SendOne(Pipeline& p, std::shared_ptr<Pending>&& q) {
  auto s = p.conn->Send(q->sql, q->params);
  if (!s) {
    p.failure = s.error();
    return false;
  }
  p.sent.push_back(Sent{std::move(q), std::move(*s), Clock::now()});
  return true;
}

// Under conn_mu: writes what libpq's output buffer holds, as much as the server takes now.
void Flush(Pipeline& p) {
  auto flushed = p.conn->FlushSome();
  if (!flushed) {
    p.failure = flushed.error();
  } else {
    p.output_pending = !*flushed;
  }
}

// Gives a connection back to its source however the coroutine holding it ends.
class Held {
 public:
  Held(ConnectionSource& source, ConnectionPtr conn) : source_(source), conn_(std::move(conn)) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { source_.Release(std::move(conn_)); }
  Connection* operator->() const { return conn_.get(); }

 private:
  ConnectionSource& source_;
  ConnectionPtr conn_;
};

}  // namespace

Pipelines::Pipelines(ConnectionSource& source, std::mutex& mu, asio::any_io_executor executor,
                     Limits limits)
    : source_(source), mu_(mu), executor_(std::move(executor)), limits_(limits) {}

asio::awaitable<Result<Rows>> Pipelines::Query(std::string_view sql, const Params& params) {
  auto q = std::make_shared<Pending>(sql, params, CostOf(sql));
  if (Submit(q)) {
    // On a shared connection the statement's time includes its turn behind the others.
    const auto start = std::chrono::steady_clock::now();
    auto answer = co_await q->Wait();
    telemetry::ObserveSince(limits_.statement_duration, start);
    co_return answer;
  }
  co_await RunAlone(source_.Share(), q);
  co_return co_await q->Wait();
}

std::shared_ptr<Pipeline> Pipelines::HandOverLocked() {
  // A pipeline idle between statements gives its connection back sooner than a new one opens;
  // busy ones do once their statements are answered, when nothing else is left.
  for (const auto& p : pipelines_) {
    if (p->Parked()) {
      p->draining = p->handover = true;
      ++handovers_;
      return p;
    }
  }
  return nullptr;
}

int64_t Pipelines::ParkedLocked() const {
  int64_t n = 0;
  for (const auto& p : pipelines_) n += p->Parked() ? 1 : 0;
  return n;
}

void Pipelines::Poke(const PipelinePtr& p) {
  asio::post(p->strand, [p] {
    if (p->conn) p->conn->CancelWait();
  });
}

void Pipelines::Close() {
  std::vector<PipelinePtr> all;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (const auto& p : pipelines_) p->draining = true;
    all = pipelines_;
  }
  for (const auto& p : all) Poke(p);
}

// Under mu: callers waiting for a connection that no pipeline is already giving back.
bool Pipelines::UnservedLocked() const { return source_.WaitingLocked() > handovers_; }

// Under mu: a pipeline that has lived past a lifetime of the pool's between statements.
bool Pipelines::RetiredLocked(const Pipeline& p, Clock::time_point now) const {
  return limits_.lifetimes.Expired(p.created, now) ||
         limits_.lifetimes.IdleExpired(p.parked_since, now);
}

// Sends a statement on the least loaded pipeline, or on a new one while there are fewer than
// max_pipelines and a connection can be had without waiting. A pipeline that gave no answer for
// a while (a slow statement) gets it queued instead, for its reader to send once it moves again,
// unless another pipeline takes it first. False when no pipeline can take it, or when the text
// is a heavy one: the caller then runs it on a connection of its own (RunAlone).
bool Pipelines::Submit(const PendingPtr& q) {
  if (q->cost.Heavy()) return false;
  for (;;) {
    std::vector<ConnectionPtr> closing;
    std::vector<PipelinePtr> retired;
    PipelinePtr started, target;
    ConnectionPtr conn;
    {
      std::lock_guard lock(mu_);
      const Clock::time_point now = Clock::now();
      Pipeline* best = nullptr;
      int64_t taking = 0;
      for (const auto& p : pipelines_) {
        if (p->draining) continue;
        if (p->Parked() && RetiredLocked(*p, now)) {
          p->draining = p->close = true;
          retired.push_back(p);
          continue;
        }
        ++taking;
        if (best == nullptr || p->Load() < best->Load()) best = p.get();
      }
      if ((best == nullptr || best->Load() > 0) && taking < limits_.max_pipelines && !closed_ &&
          source_.TakeLocked(conn, closing)) {
        started = std::make_shared<Pipeline>(executor_);
        started->unsent.push_back(q);
        pipelines_.push_back(started);
      } else if (best != nullptr && best->ready &&
                 (best->Load() == 0 || (best->unsent.empty() && now - best->progress < kStall))) {
        if (best->in_flight++ == 0) best->progress = now;
        for (const auto& p : pipelines_) {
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
      asio::co_spawn(started->strand, Drive(source_.Share(), started, std::move(conn)),
                     asio::detached);
      return true;
    }
    if (!target || SendOn(target, q)) return true;
    // Its connection broke before the statement was sent: it may go elsewhere.
    std::lock_guard lock(mu_);
    --target->in_flight;
    target->draining = true;
  }
}

// Sends on a pipeline the caller counted it in; false when its connection broke first.
bool Pipelines::SendOn(const PipelinePtr& p, const PendingPtr& q) {
  bool sent = false;
  bool wake = false;
  {
    std::lock_guard lock(p->conn_mu);
    if (p->failure) return false;
    if (!SendOne(*p, PendingPtr(q))) {
      wake = true;
    } else {
      sent = true;
      if (!p->output_pending) {
        Flush(*p);
        // The reader waits for the server to take the rest, or fails what was sent.
        wake = p->failure || p->output_pending;
      }
    }
  }
  if (wake) Poke(p);
  return sent;
}

// Under mu: a pipeline with nothing to do takes what waits unsent on the busiest other one,
// whose connection is still busy with what it sent (a slow statement, say).
void Pipelines::StealLocked(Pipeline& idle_one) {
  Pipeline* busiest = nullptr;
  for (const auto& p : pipelines_) {
    if (p.get() == &idle_one || p->unsent.empty()) continue;
    if (busiest == nullptr || p->unsent.size() > busiest->unsent.size()) busiest = p.get();
  }
  if (busiest != nullptr) idle_one.unsent.swap(busiest->unsent);
}

// A statement on a connection of its own, for when no pipeline can take it.
asio::awaitable<void> Pipelines::RunAlone(std::shared_ptr<ConnectionSource> keep, PendingPtr q) {
  auto conn = co_await keep->Acquire();
  if (!conn) {
    q->Answer(conn.error());
    co_return;
  }
  Held held(*keep, std::move(*conn));
  Clock::time_point start = Clock::now();
  auto answer = co_await held->Exec(q->sql, q->params);
  telemetry::ObserveSince(limits_.statement_duration, start);
  q->cost.Note(Clock::now() - start);
  q->Answer(std::move(answer));
}

// The reader of a pipeline, on its strand: opens its connection when it was given none, sends
// what was queued for it, and hands out the answers as they arrive, until the pipeline is
// drained; then the connection goes back to the pool. When the connection breaks, the
// statements sent on it fail with it, and those not yet sent are queued anew.
asio::awaitable<void> Pipelines::Drive(std::shared_ptr<ConnectionSource> keep, PipelinePtr p,
                                       ConnectionPtr conn) {
  if (!conn) {
    auto opened = co_await source_.Open();
    if (!opened) {
      Abandon(p, opened.error());
      co_return;
    }
    conn = std::move(*opened);
  }
  Reader r;
  if (!conn->EnterPipeline()) r.broken = MakeError("the database connection refused pipeline mode");
  r.created = conn->created();
  {
    std::lock_guard lock(p->conn_mu);
    p->conn = std::move(conn);
  }
  while (!r.broken && Schedule(p, r)) {
    const bool write = SendBatch(*p, r);
    if (r.broken) break;
    // Nothing may suspend between the look at the state in Schedule and the start of this
    // wait: a Poke lands either before the look or on the wait.
    auto ready = co_await p->conn->WaitReady(write);
    Receive(*p, r, ready);
    HandOut(r);
  }
  Finish(std::move(keep), p, r);
}

// Its connection could not be opened: the pipeline goes, and what was queued on it fails.
void Pipelines::Abandon(const PipelinePtr& p, const Error& failure) {
  std::deque<PendingPtr> failed;
  {
    std::lock_guard lock(mu_);
    std::erase(pipelines_, p);
    failed.swap(p->unsent);
  }
  for (auto& q : failed) q->Answer(failure);
}

// Under mu, once a round: counts the answers of the round before, decides whether the pipeline
// takes more, and moves what waits for it into the batch. False when it is drained and leaves.
bool Pipelines::Schedule(const PipelinePtr& pipeline, Reader& r) {
  Pipeline& p = *pipeline;
  std::lock_guard lock(mu_);
  const Clock::time_point now = Clock::now();
  p.ready = true;
  p.created = r.created;
  p.in_flight -= r.answered;
  if (r.answered > 0) p.progress = p.parked_since = now;
  // An expired connection takes no more, and neither does one a waiter (a transaction, say)
  // could have: otherwise steady traffic would keep it from ever coming back.
  if (limits_.lifetimes.Expired(r.created, now) || UnservedLocked() || closed_) {
    p.draining = true;
  }
  if (p.Load() == 0 && !p.draining) StealLocked(p);
  if (p.Parked() && source_.IdleLocked() + ParkedLocked() > limits_.max_idle) p.draining = true;
  if (p.Load() == 0 && p.draining) {
    std::erase(pipelines_, pipeline);
    return false;
  }
  if (p.in_flight == 0 && !p.unsent.empty()) p.progress = now;
  p.in_flight += p.unsent.size();
  r.batch.swap(p.unsent);
  return true;
}

// Under conn_mu: sends the batch, then flushes once. True when the server has yet to take part
// of it, so that the wait is for writing as well.
bool Pipelines::SendBatch(Pipeline& p, Reader& r) {
  std::lock_guard lock(p.conn_mu);
  bool queued = false;
  while (!r.batch.empty() && !p.failure) {
    if (!SendOne(p, std::move(r.batch.front()))) break;
    r.batch.pop_front();
    queued = true;
  }
  if (queued && !p.failure && !p.output_pending) Flush(p);
  if (p.failure) r.broken = *p.failure;
  return p.output_pending;
}

// Under conn_mu, once the connection is ready: writes what waits to be written, reads what
// arrived, and takes the answers that are complete, oldest first.
void Pipelines::Receive(Pipeline& p, Reader& r, const Result<void>& ready) {
  std::lock_guard lock(p.conn_mu);
  if (!ready) p.failure = ready.error();
  if (!p.failure && p.output_pending) Flush(p);
  if (!p.failure) {
    if (auto read = p.conn->ReadSome(); !read) p.failure = read.error();
  }
  while (!p.failure && !p.sent.empty()) {
    auto complete = p.conn->Collect(p.sent.front().s);
    if (!complete) {
      p.failure = complete.error();
      break;
    }
    if (!*complete) break;
    r.done.push_back(std::move(p.sent.front()));
    p.sent.pop_front();
  }
  if (p.failure) r.broken = *p.failure;
}

// Hands the answers of the round to their callers.
void Pipelines::HandOut(Reader& r) {
  r.answered = r.done.size();
  for (auto& d : r.done) {
    const Clock::time_point now = Clock::now();
    d.q->cost.Note(now - std::max(d.at, r.last_answer));
    r.last_answer = now;
    d.q->Answer(d.s.Take());
  }
  r.done.clear();
}

// The reader ends: the connection goes back to the pool (to be closed when it broke or was
// retired), and when it broke, what was sent on it fails with it and what was not is submitted
// anew.
void Pipelines::Finish(std::shared_ptr<ConnectionSource> keep, const PipelinePtr& p, Reader& r) {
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
    std::lock_guard lock(mu_);
    std::erase(pipelines_, p);
    p->draining = true;
    p->in_flight = 0;
    for (auto& q : p->unsent) r.batch.push_back(std::move(q));
    p->unsent.clear();
    close = p->close;
    handover = p->handover;
  }
  if (r.broken || close) {
    finished->MarkBroken();
  } else {
    finished->ExitPipeline();
  }
  source_.Release(std::move(finished));
  if (handover) {
    // Only now that the waiter got it: meanwhile no busy pipeline drains for that waiter.
    std::lock_guard lock(mu_);
    --handovers_;
  }
  if (!r.broken) return;
  for (auto& d : failed) d.q->Answer(*r.broken);
  for (auto& q : r.batch) {
    if (!Submit(q)) asio::co_spawn(executor_, RunAlone(keep, q), asio::detached);
  }
}

// The record of a statement text; one per text, kept for the life of the pool.
Cost& Pipelines::CostOf(std::string_view sql) {
  std::lock_guard lock(cost_mu_);
  auto it = cost_.find(sql);
  if (it == cost_.end()) it = cost_.try_emplace(std::string(sql)).first;
  return it->second;
}

}  // namespace cubbyhold::services::db
