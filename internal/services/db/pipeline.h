#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/services/db/connection.h"
#include "internal/services/db/db.h"

namespace cubbyhold::services::db {

using ConnectionPtr = std::unique_ptr<Connection>;

// How long the pool keeps a connection, from its opening and from its last use; zero: for ever.
struct Lifetimes {
  using Clock = Connection::Clock;
  Clock::duration total = Clock::duration::zero();
  Clock::duration idle = Clock::duration::zero();

  bool Expired(Clock::time_point created, Clock::time_point now) const {
    return total != Clock::duration::zero() && now - created >= total;
  }
  bool IdleExpired(Clock::time_point idle_since, Clock::time_point now) const {
    return idle != Clock::duration::zero() && now - idle_since >= idle;
  }
};

// What the pipelines need of the pool whose connections they carry. The ...Locked members are
// called with the pool's mutex held (the one the pipelines are given), the others without it.
class ConnectionSource {
 public:
  // An idle connection that is still good, or else a slot to open one in (Open), counted as in
  // use either way; false at the open limit. Idle ones found unusable go to closing.
  virtual bool TakeLocked(ConnectionPtr& conn, std::vector<ConnectionPtr>& closing) = 0;
  // The idle connections of the pool's own list.
  virtual int64_t IdleLocked() const = 0;
  // The callers waiting for a connection.
  virtual int64_t WaitingLocked() const = 0;
  // Fills a slot taken with TakeLocked with a fresh connection.
  virtual boost::asio::awaitable<Result<ConnectionPtr>> Open() = 0;
  // A connection for one caller alone, waiting while every one is out.
  virtual boost::asio::awaitable<Result<ConnectionPtr>> Acquire() = 0;
  virtual void Release(ConnectionPtr c) = 0;
  // Keeps the source, and the pipelines it holds, alive for a coroutine that outlives its
  // caller.
  virtual std::shared_ptr<ConnectionSource> Share() = 0;

 protected:
  ~ConnectionSource() = default;
};

// How long the server lately took for one statement text (a moving average), shared by every
// connection; negative until first measured. Updates may race and lose one another: it is an
// estimate.
struct Cost {
  bool Heavy() const;
  void Note(Connection::Clock::duration took);
  std::atomic<Connection::Clock::rep> recent{-1};
};

class Pending;
struct Pipeline;

// The statements outside transactions, carried by a few pooled connections in pipeline mode:
// each connection takes the statements of many callers at once, and its reader hands the
// answers back in order. The pipelines' state is guarded by the pool's mutex, since their
// connections count among the pool's (a parked pipeline's as an idle one) and move between
// them and the pool under that one lock.
class Pipelines {
 public:
  struct Limits {
    int64_t max_pipelines = 0;
    int64_t max_idle = 0;  // the pool's: idle connections, parked pipelines included
    Lifetimes lifetimes;
    prometheus::Histogram* statement_duration = nullptr;  // null: not measured
  };

  Pipelines(ConnectionSource& source, std::mutex& mu, boost::asio::any_io_executor executor,
            Limits limits);

  // One statement in an implicit transaction of its own, on the least loaded pipeline, or on
  // a connection of its own when its text is a heavy one or no pipeline can take it. The text
  // and parameters stay valid until it is answered.
  boost::asio::awaitable<Result<Rows>> Query(std::string_view sql, const Params& params);

  // Under mu: a pipeline idle between statements, told to give its connection back to a waiting
  // caller; null when none is. The caller pokes it once mu is released.
  std::shared_ptr<Pipeline> HandOverLocked();
  // Under mu: the pipelines that hold a connection between statements (parked): they count as
  // idle connections.
  int64_t ParkedLocked() const;
  // Makes a pipeline's reader look at its state again, ending the wait it may be in.
  static void Poke(const std::shared_ptr<Pipeline>& p);
  // The pool is gone: every pipeline gives its connection back once its statements are
  // answered, and no new one starts.
  void Close();

 private:
  using PendingPtr = std::shared_ptr<Pending>;
  using PipelinePtr = std::shared_ptr<Pipeline>;
  struct Reader;

  bool Submit(const PendingPtr& q);
  static bool SendOn(const PipelinePtr& p, const PendingPtr& q);
  void StealLocked(Pipeline& idle_one);
  bool RetiredLocked(const Pipeline& p, Connection::Clock::time_point now) const;
  bool UnservedLocked() const;
  boost::asio::awaitable<void> RunAlone(std::shared_ptr<ConnectionSource> keep, PendingPtr q);

  // The reader of a pipeline and its steps.
  boost::asio::awaitable<void> Drive(std::shared_ptr<ConnectionSource> keep, PipelinePtr p,
                                     ConnectionPtr conn);
  void Abandon(const PipelinePtr& p, const Error& failure);
  bool Schedule(const PipelinePtr& pipeline, Reader& r);
  static bool SendBatch(Pipeline& p, Reader& r);
  static void Receive(Pipeline& p, Reader& r, const Result<void>& ready);
  static void HandOut(Reader& r);
  void Finish(std::shared_ptr<ConnectionSource> keep, const PipelinePtr& p, Reader& r);

  Cost& CostOf(std::string_view sql);

  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  ConnectionSource& source_;
  std::mutex& mu_;
  const boost::asio::any_io_executor executor_;
  const Limits limits_;

  // Guarded by mu_.
  std::vector<PipelinePtr> pipelines_;  // their connections count as in use unless parked
  int64_t handovers_ = 0;               // pipelines draining to give their connection to a waiter
  bool closed_ = false;                 // the pool is gone: pipelines end once drained

  std::mutex cost_mu_;
  std::unordered_map<std::string, Cost, TextHash, std::equal_to<>> cost_;
};

}  // namespace cubbyhold::services::db
