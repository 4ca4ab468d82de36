/*
 * Exercises the connection pool, its transactions, its start-up and its timestamp text against a
 * live PostgreSQL server, and its back-off against a socket that drops connections. The fixture
 * shares one scratch database across the suite, so what one test commits is still there for the
 * next, while pools are built inside the tests with limits that suit the case. Pool calls are
 * coroutines: Run hands back the result and Start a future, which lets a test keep several calls
 * in flight. Backend process ids tell connections apart, and the pool's own counts show how many
 * it holds. The tests at the end check the connection string and timestamp text without a
 * database.
 */
#include <date/tz.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/repositories/common.h"
#include "internal/services/db/db.h"
#include "tests/support/async.h"
#include "tests/support/pg.h"

namespace cubbyhold {
namespace {

namespace db = services::db;
namespace asio = boost::asio;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::IoThreads;
using ::testing::Not;
using testing::ScratchDatabase;
using Clock = std::chrono::steady_clock;

// The process id names one server session: the same number twice means the connection was reused,
// a different one that it was replaced.
constexpr std::string_view kBackendPid = "SELECT pg_backend_pid()";

class PoolTest : public ::testing::Test {
 protected:
  // release() passes ownership to the static raw pointer, which TearDownTestSuite deletes.
  // Committed rows and tables outlive the test that made them, so a tag title or table name used
  // by one test must not be counted or created by another.
  static void SetUpTestSuite() { scratch_ = testing::CreateScratchDatabase().release(); }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }

  // A limit of 0 means unset, so the pool applies its own default: 64 open and 2 idle, as
  // UnsetLimitsFallBackToTheDefaults shows.
  std::shared_ptr<db::Pool> MakePool(int64_t max_open = 0, int64_t max_idle = 0) {
    db::Settings s = scratch_->settings();
    s.max_open_conns = max_open;
    s.max_idle_conns = max_idle;
    return MakePool(s);
  }
  std::shared_ptr<db::Pool> MakePool(db::Settings s) {
    return std::make_shared<db::Pool>(io_.executor(), std::move(s));
  }

  // A failure is recorded with ADD_FAILURE, because the ASSERT macros do not compile in a function
  // that returns a value. The test therefore runs on, with an empty Rows in place of the answer.
  db::Rows MustQuery(db::Pool& pool, std::string_view sql, db::Params params = {}) {
    auto rows = io_.Run(pool.Query(sql, std::move(params)));
    if (!rows) ADD_FAILURE() << sql << ": " << rows.error().message;
    return rows ? *rows : db::Rows();
  }
  db::Rows MustQuery(db::Pool& pool, db::Tx& tx, std::string_view sql, db::Params params = {}) {
    auto rows = io_.Run(pool.Query(&tx, sql, std::move(params)));
    if (!rows) ADD_FAILURE() << sql << ": " << rows.error().message;
    return rows ? *rows : db::Rows();
  }
  // Keep the returned value for as long as the transaction should live: destroying an open Tx
  // rolls it back. On failure an empty Tx comes back, which Commit refuses.
  db::Tx MustBegin(db::Pool& pool) {
    auto tx = io_.Run(pool.Begin(db::IsolationLevel::kReadCommitted));
    if (!tx) ADD_FAILURE() << tx.error().message;
    return tx ? std::move(*tx) : db::Tx();
  }
  int64_t BackendPid(db::Pool& pool) { return *MustQuery(pool, kBackendPid).Int64(0, 0); }
  int64_t BackendPid(db::Pool& pool, db::Tx& tx) {
    return *MustQuery(pool, tx, kBackendPid).Int64(0, 0);
  }

  // The pool's counts settle once the asynchronous rollbacks of abandoned transactions ran.
  static void WaitUntil(const std::function<bool()>& done) {
    // Checks up to 500 times with 10 ms between, so roughly 5 s plus the time done() itself takes.
    // Running out of tries is not reported, so a caller that depends on the condition has to
    // assert it afterwards.
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
  }

  static ScratchDatabase* scratch_;
  // Pools run on this executor. They are locals of the test bodies, so the tests let go of them
  // before the fixture destroys io_.
  IoThreads io_{4};
};

ScratchDatabase* PoolTest::scratch_ = nullptr;

TEST_F(PoolTest, QueryBindsTextParametersAndReadsRows) {
  auto pool = MakePool();
  // Both the bare nullopt and the empty optional are bound as SQL NULL. The quote and the
  // backslash come back unchanged because values travel as parameters and are not spliced into the
  // statement.
  db::Params params{db::P(int64_t{41}), std::nullopt, db::P("a'b\\c"),
                    db::P(std::optional<int64_t>())};
  auto rows = MustQuery(*pool, "SELECT $1::bigint + 1, $2::text, $3::text, $4::bigint", params);
  ASSERT_EQ(rows.Size(), 1);
  ASSERT_EQ(rows.Columns(), 4);
  EXPECT_EQ(*rows.Int64(0, 0), 42);
  EXPECT_TRUE(rows.IsNull(0, 1));
  // Text gives an empty string for NULL, so IsNull is what tells a NULL from a text that is really
  // empty.
  EXPECT_EQ(rows.Text(0, 1), "");
  EXPECT_EQ(*rows.String(0, 2), "a'b\\c");
  EXPECT_EQ(*rows.OptionalInt64(0, 3), std::nullopt);
  EXPECT_EQ(rows.CommandStatus(), "SELECT 1");
}

TEST_F(PoolTest, ReadersRefuseNullAndForeignText) {
  auto pool = MakePool();
  auto rows = MustQuery(*pool, "SELECT NULL::bigint AS parent_id, 'x1' AS n, NULL AS t");
  ASSERT_EQ(rows.Size(), 1);
  // The message names the column by its alias in the statement, which is why the SELECT calls it
  // parent_id.
  auto null_int = rows.Int64(0, 0);
  ASSERT_FALSE(null_int);
  EXPECT_EQ(null_int.error().message,
            "sql: Scan error on column index 0, name \"parent_id\": converting NULL to int64 is "
            "unsupported");
  EXPECT_FALSE(rows.Int64(0, 1));
  // The optional reader accepts NULL but not text that is no number: 'x1' is an error and does not
  // become nullopt.
  EXPECT_FALSE(rows.OptionalInt64(0, 1));
  EXPECT_FALSE(rows.String(0, 2));
  EXPECT_FALSE(rows.Time(0, 2));
  EXPECT_FALSE(rows.Time(0, 1));
}

TEST_F(PoolTest, ReadRowFillsFieldsInColumnOrderAndStopsAtTheFirstFailure) {
  auto pool = MakePool();
  auto rows = MustQuery(*pool,
                        "SELECT 7::bigint, NULL::bigint, 'title', "
                        "'2024-01-01 09:00:00+00'::timestamptz, NULL::text, 'after'");
  int64_t id = 0;
  // Starts with a value so that the check below proves a NULL column clears it.
  std::optional<int64_t> parent = 5;
  std::string title;
  models::Timestamp created;
  // The number of targets decides how many columns are read, so four targets on a row of six
  // columns are fine. 1704099600 is 2024-01-01 00:00 UTC, 1704067200, plus nine hours, 32400
  // seconds.
  ASSERT_TRUE(repositories::ReadRow(rows, 0, id, parent, title, created));
  EXPECT_EQ(id, 7);
  EXPECT_EQ(parent, std::nullopt);
  EXPECT_EQ(title, "title");
  EXPECT_EQ(created.instant.time_since_epoch(), 1704099600s);

  std::string missing, after = "untouched";
  // The fifth column is NULL and its target is a plain string, so reading stops at index 4 and the
  // sixth target keeps its old text. Targets before the failure have already been written by then.
  auto failed = repositories::ReadRow(rows, 0, id, parent, title, created, missing, after);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message, HasSubstr("column index 4"));
  EXPECT_EQ(after, "untouched");
}

TEST_F(PoolTest, ServerErrorsCarryThePrimaryMessageAndSqlstate) {
  auto pool = MakePool();
  auto rows = io_.Run(pool->Query("SELECT * FROM no_such_table"));
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().kind, base::ErrorKind::kDatabase);
  // 42P01 is PostgreSQL's code for an undefined table. The message is the bare primary text,
  // without a severity prefix or a position.
  EXPECT_EQ(rows.error().sqlstate, "42P01");
  EXPECT_EQ(rows.error().message, "relation \"no_such_table\" does not exist");
  // The failed statement leaves the connection usable.
  EXPECT_EQ(*MustQuery(*pool, "SELECT 1").Int64(0, 0), 1);
}

TEST_F(PoolTest, ConstraintErrorsAreClassifiedBySqlstate) {
  auto pool = MakePool();
  auto thing = MustQuery(*pool, "INSERT INTO thing (title,description) VALUES ($1,$2) RETURNING id",
                         db::Params{db::P("t"), db::P("")});
  int64_t thing_id = *thing.Int64(0, 0);
  constexpr std::string_view kAdd =
      "INSERT INTO thing_notification (thing_id,notification_date) VALUES ($1,$2)";

  // An id 1000 past the one just inserted has no row in thing, which breaks the foreign key.
  db::Params missing{db::P(thing_id + 1000), db::P("2030-01-01T00:00:00Z")};
  auto fk = io_.Run(pool->Query(kAdd, missing));
  ASSERT_FALSE(fk);
  EXPECT_TRUE(repositories::IsFKViolationError(fk.error()));
  EXPECT_FALSE(repositories::IsDuplicateKeyError(fk.error()));

  // The same parameters are sent twice: the first insert succeeds and the second runs into the
  // unique key.
  db::Params first{db::P(thing_id), db::P("2030-01-01T00:00:00Z")};
  ASSERT_TRUE(io_.Run(pool->Query(kAdd, first)));
  auto dup = io_.Run(pool->Query(kAdd, first));
  ASSERT_FALSE(dup);
  EXPECT_TRUE(repositories::IsDuplicateKeyError(dup.error()));
  EXPECT_FALSE(repositories::IsFKViolationError(dup.error()));

  // Only the server's own error value counts: the same text or code in another error does not.
  base::Error wrapped = base::MakeError("adding: " + dup.error().message);
  // wrapped repeats the text of a duplicate key error without its code, and generic has 23503, the
  // code of a foreign key violation, but not the database kind. A classifier that looked at text
  // or code alone would accept one of them.
  base::Error generic{fk.error().message, base::ErrorKind::kGeneric, "23503"};
  for (const auto& e : {wrapped, generic, base::NoRowsError()}) {
    EXPECT_FALSE(repositories::IsFKViolationError(e)) << e.message;
    EXPECT_FALSE(repositories::IsDuplicateKeyError(e)) << e.message;
  }
}

TEST_F(PoolTest, LimitsMakeAFurtherCallerWaitInsteadOfFailing) {
  auto pool = MakePool(2, 2);
  // A transaction holds its connection until it ends, so these two use up the limit of two.
  db::Tx a = MustBegin(*pool);
  db::Tx b = MustBegin(*pool);
  EXPECT_EQ(pool->Stats().open, 2);
  EXPECT_EQ(pool->Stats().in_use, 2);
  EXPECT_EQ(pool->Stats().max_open, 2);

  auto third = io_.Start(pool->Query("SELECT 3"));
  // Still unanswered after 300 ms means the call is waiting: it has neither failed nor opened a
  // third connection.
  EXPECT_EQ(third.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(pool->Stats().open, 2);

  // The commit gives the connection back, and the waiting statement gets it while b still holds
  // the other one.
  ASSERT_TRUE(io_.Run(pool->Commit(a)));
  ASSERT_EQ(third.wait_for(10s), std::future_status::ready);
  auto rows = third.get();
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_EQ(*rows->Int64(0, 0), 3);

  ASSERT_TRUE(io_.Run(pool->Commit(b)));
  auto stats = pool->Stats();
  EXPECT_EQ(stats.open, 2);
  EXPECT_EQ(stats.in_use, 0);
  EXPECT_EQ(stats.idle, 2);
}

// Long transactions run on connections counted apart: with every pooled connection of a pool
// of one free, statements and transactions still run beside them, and closing one ends its
// transaction on the server.
TEST_F(PoolTest, ApartTransactionsTakeNoneOfTheOpenLimit) {
  auto pool = MakePool(1, 1);
  std::vector<db::Tx> apart;
  std::set<int64_t> pids;
  // Opens as many apart transactions as the pool allows. Their process ids have to differ, which
  // shows that none of them shares a connection.
  for (int64_t i = 0; i < db::Pool::kMostApart; ++i) {
    auto tx = io_.Run(pool->BeginApart(db::IsolationLevel::kRepeatableRead));
    ASSERT_TRUE(tx) << tx.error().message;
    pids.insert(BackendPid(*pool, *tx));
    apart.push_back(std::move(*tx));
  }
  EXPECT_EQ(pids.size(), static_cast<std::size_t>(db::Pool::kMostApart));
  // Past the limit BeginApart returns an error and does not wait, unlike a caller who meets the
  // open limit.
  auto beyond = io_.Run(pool->BeginApart(db::IsolationLevel::kRepeatableRead));
  ASSERT_FALSE(beyond);
  EXPECT_THAT(beyond.error().message, HasSubstr("too many long transactions"));
  EXPECT_EQ(pool->Stats().in_use, 0);
  EXPECT_EQ(*MustQuery(*pool, "SELECT 7").Int64(0, 0), 7);
  // The single pooled connection is still free for a transaction, and its backend is none of the
  // apart ones.
  db::Tx pooled = MustBegin(*pool);
  EXPECT_FALSE(pids.contains(BackendPid(*pool, pooled)));
  ASSERT_TRUE(io_.Run(pool->Commit(pooled)));

  // One committed, one abandoned: both connections close, and another apart one opens.
  MustQuery(*pool, apart[0], "SELECT 1");
  ASSERT_TRUE(io_.Run(pool->Commit(apart[0])));
  // Erases the committed transaction and the one after it, which is still open. Destroying that
  // one has to end it on the server as well.
  apart.erase(apart.begin(), apart.begin() + 2);
  // Counts sessions of this database that sit in an open transaction. The session asking is active
  // and so leaves itself out, and the pooled transaction was committed above, so what remains are
  // the apart ones.
  auto waiting = [&] {
    return *MustQuery(*pool,
                      "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                      "AND state = 'idle in transaction'")
                .Int64(0, 0);
  };
  WaitUntil([&] { return waiting() == db::Pool::kMostApart - 2; });
  EXPECT_EQ(waiting(), db::Pool::kMostApart - 2);
  auto again = io_.Run(pool->BeginApart(db::IsolationLevel::kRepeatableRead));
  EXPECT_TRUE(again) << again.error().message;
  // The pooled connection is the one counted here; the apart connections do not show up in open.
  EXPECT_EQ(pool->Stats().open, 1);
}

TEST_F(PoolTest, ManyConcurrentCallersShareFewConnections) {
  auto pool = MakePool(4, 4);
  std::vector<std::future<base::Result<db::Rows>>> calls;
  for (int i = 0; i < 200; ++i) {
    // The loop number goes out as the parameter and has to come back in the same future, so an
    // answer handed to the wrong caller would be noticed.
    calls.push_back(io_.Start(pool->Query("SELECT $1::bigint", db::Params{db::P(int64_t{i})})));
  }
  for (int i = 0; i < 200; ++i) {
    auto rows = calls[i].get();
    ASSERT_TRUE(rows) << rows.error().message;
    EXPECT_EQ(*rows->Int64(0, 0), i);
  }
  // A connection goes back to the pool just after its last answer went out.
  WaitUntil([&] { return pool->Stats().in_use == 0; });
  auto stats = pool->Stats();
  EXPECT_LE(stats.open, 4);
  EXPECT_EQ(stats.in_use, 0);
  EXPECT_EQ(stats.idle, stats.open);
}

TEST_F(PoolTest, StatementsOfConcurrentCallersShareAConnectionAndFailAlone) {
  // One connection carries them all; every third fails at run time, every fifth cannot even be
  // prepared, and each answer still belongs to its own call.
  auto pool = MakePool(1, 1);
  constexpr int kCalls = 60;
  std::vector<std::future<base::Result<db::Rows>>> calls;
  // The syntax error takes precedence: 14 fits both rules and sends SELEC. 2 divides by zero and 3
  // computes 10 / 1. Of the 60 calls 12 cannot be prepared, 16 fail while running and 32 succeed.
  for (int i = 0; i < kCalls; ++i) {
    if (i % 5 == 4) {
      calls.push_back(io_.Start(pool->Query("SELEC $1::bigint", db::Params{db::P(int64_t{i})})));
    } else {
      calls.push_back(io_.Start(
          pool->Query("SELECT 10 / $1::bigint, $2::bigint, pg_backend_pid()",
                      db::Params{db::P(int64_t{i % 3 == 2 ? 0 : 1}), db::P(int64_t{i})})));
    }
  }
  std::set<int64_t> backends;
  for (int i = 0; i < kCalls; ++i) {
    SCOPED_TRACE(i);
    auto rows = calls[i].get();
    if (i % 5 == 4) {
      ASSERT_FALSE(rows);
      // 42601 is a syntax error; 22012, in the next branch, is a division by zero.
      EXPECT_EQ(rows.error().sqlstate, "42601");
      EXPECT_THAT(rows.error().message, HasSubstr("syntax error"));
    } else if (i % 3 == 2) {
      ASSERT_FALSE(rows);
      EXPECT_EQ(rows.error().sqlstate, "22012");
    } else {
      ASSERT_TRUE(rows) << rows.error().message;
      EXPECT_EQ(*rows->Int64(0, 0), 10);
      EXPECT_EQ(*rows->Int64(0, 1), i);
      backends.insert(*rows->Int64(0, 2));
    }
  }
  // The successful calls report a single backend, so the failures between them did not cost the
  // connection.
  EXPECT_EQ(backends.size(), 1u);
  WaitUntil([&] { return pool->Stats().in_use == 0; });
  EXPECT_EQ(pool->Stats().open, 1);
  EXPECT_EQ(pool->Stats().idle, 1);
}

TEST_F(PoolTest, AStatementThatOpensATransactionBlockFailsAndTakesItsConnection) {
  auto pool = MakePool(1, 1);
  int64_t first = BackendPid(*pool);
  // BEGIN sent as a plain statement would leave the session inside a transaction that no Tx owns,
  // and later callers would run in it. The pool reports an error and gives up the connection,
  // hence the new process id.
  auto begun = io_.Run(pool->Query("BEGIN"));
  ASSERT_FALSE(begun);
  EXPECT_THAT(begun.error().message, HasSubstr("transaction block"));
  int64_t next = BackendPid(*pool);
  EXPECT_NE(next, first);
  // The old session must not linger on the server with its transaction open. With a limit of one
  // this query already runs on the replacement.
  EXPECT_EQ(*MustQuery(*pool,
                       "SELECT count(*) FROM pg_stat_activity WHERE pid = $1 AND "
                       "state LIKE 'idle in transaction%'",
                       db::Params{db::P(first)})
                 .Int64(0, 0),
            0);
}

TEST_F(PoolTest, AKilledConnectionFailsWhatItRanAndItsQueuedStatementsMoveOn) {
  auto pool = MakePool(1, 1);
  auto slow = io_.Start(pool->Query("SELECT pg_sleep(30), pg_backend_pid()"));
  std::string victim;
  // The lookup uses a connection outside the pool, since the pool's only one is asleep. The
  // pattern is anchored at the start of the text, so the lookup, which begins with SELECT pid,
  // does not find itself.
  WaitUntil([&] {
    auto r =
        testing::Sql(testing::ServerSettings(),
                     "SELECT pid FROM pg_stat_activity WHERE query LIKE 'SELECT pg_sleep(30)%'");
    if (!r.empty()) victim = *r[0][0];
    return !r.empty();
  });
  ASSERT_FALSE(victim.empty());
  // These wait behind the slow one on the same connection, not yet sent.
  std::vector<std::future<base::Result<db::Rows>>> queued;
  for (int i = 0; i < 3; ++i) {
    queued.push_back(io_.Start(
        pool->Query("SELECT $1::bigint, pg_backend_pid()", db::Params{db::P(int64_t{i})})));
  }
  // Gives the three calls time to join the queue before the connection is killed.
  std::this_thread::sleep_for(100ms);
  testing::Sql(testing::ServerSettings(), "SELECT pg_terminate_backend($1)", {victim});

  ASSERT_EQ(slow.wait_for(10s), std::future_status::ready);
  auto failed = slow.get();
  ASSERT_FALSE(failed);
  // The running statement is lost with its session, but the queued ones can run elsewhere without
  // being executed twice. They have to answer from another backend, in a pool that again holds one
  // connection.
  for (int i = 0; i < 3; ++i) {
    auto rows = queued[i].get();
    ASSERT_TRUE(rows) << rows.error().message;
    EXPECT_EQ(*rows->Int64(0, 0), i);
    EXPECT_NE(std::to_string(*rows->Int64(0, 1)), victim);
  }
  EXPECT_EQ(pool->Stats().open, 1);
}

TEST_F(PoolTest, AStatementBehindASlowOneMovesToAnIdleConnection) {
  auto pool = MakePool(2, 2);
  // Both connections carry a slow statement; what queues behind them goes to whichever is
  // free first.
  auto slow = io_.Start(pool->Query("SELECT pg_sleep(3)"));
  auto short_one = io_.Start(pool->Query("SELECT pg_sleep(0.3)"));
  std::this_thread::sleep_for(100ms);
  auto start = std::chrono::steady_clock::now();
  std::vector<std::future<base::Result<db::Rows>>> queued;
  for (int i = 0; i < 4; ++i) queued.push_back(io_.Start(pool->Query("SELECT 1")));
  for (auto& q : queued) {
    ASSERT_EQ(q.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(q.get());
  }
  // The bound separates the two outcomes: statements that move finish after about 0.3 s, while one
  // stuck behind the slow statement would need nearly 3 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(slow.get());
  EXPECT_TRUE(short_one.get());
}

TEST_F(PoolTest, ATransactionGetsAConnectionThatSteadyStatementsKeepBusy) {
  auto pool = MakePool(1, 1);
  std::vector<std::future<base::Result<db::Rows>>> traffic;
  // Eight short statements are kept in flight on the single connection: the loop below replaces
  // each finished one at once. A transaction needs the connection to itself, so a pool that waited
  // for a natural pause might not start it.
  for (int i = 0; i < 8; ++i) traffic.push_back(io_.Start(pool->Query("SELECT pg_sleep(0.01)")));
  auto begun = io_.Start(pool->Begin(db::IsolationLevel::kReadCommitted));
  auto deadline = std::chrono::steady_clock::now() + 5s;
  // The deadline turns starvation into a failed assertion after 5 s instead of an endless loop.
  while (begun.wait_for(0ms) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
    for (auto& f : traffic) {
      if (f.wait_for(0ms) != std::future_status::ready) continue;
      EXPECT_TRUE(f.get());
      f = io_.Start(pool->Query("SELECT pg_sleep(0.01)"));
    }
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(begun.wait_for(0ms), std::future_status::ready);
  auto tx = begun.get();
  ASSERT_TRUE(tx) << tx.error().message;
  ASSERT_TRUE(io_.Run(pool->Commit(*tx)));
  // The statements still in flight had to wait for the transaction and must succeed after its
  // commit.
  for (auto& f : traffic) EXPECT_TRUE(f.get());
}

TEST_F(PoolTest, ATransactionTakesTheConnectionAnIdlePipelineKeeps) {
  // Between statements a pipelined connection stays as it is, counted as idle; a transaction
  // gets it rather than a new one, whether or not the open limit leaves room for one.
  for (int64_t max_open : {1, 4}) {
    SCOPED_TRACE(max_open);
    auto pool = MakePool(max_open, max_open);
    int64_t backend = BackendPid(*pool);
    EXPECT_EQ(pool->Stats().idle, 1);
    EXPECT_EQ(pool->Stats().in_use, 0);
    db::Tx tx = MustBegin(*pool);
    EXPECT_EQ(BackendPid(*pool, tx), backend);
    EXPECT_EQ(pool->Stats().in_use, 1);
    ASSERT_TRUE(io_.Run(pool->Commit(tx)));
    // After the commit, plain statements go back to the same backend, so the change of use cost no
    // reconnect.
    EXPECT_EQ(BackendPid(*pool), backend);
    EXPECT_EQ(pool->Stats().open, 1);
  }
}

TEST_F(PoolTest, IdlePipelinesKeepNoMoreConnectionsThanTheIdleLimit) {
  // Up to eight connections may open for the burst of 100 statements, but one may stay idle. The
  // surplus closes after the answers are out, so the count is polled.
  auto pool = MakePool(8, 1);
  std::vector<std::future<base::Result<db::Rows>>> calls;
  for (int i = 0; i < 100; ++i) calls.push_back(io_.Start(pool->Query(kBackendPid)));
  for (auto& c : calls) EXPECT_TRUE(c.get());
  WaitUntil([&] { return pool->Stats().open <= 1; });
  auto stats = pool->Stats();
  EXPECT_EQ(stats.open, 1);
  EXPECT_EQ(stats.idle, 1);
  EXPECT_EQ(stats.in_use, 0);
}

TEST_F(PoolTest, StatementsLargerThanTheSocketTakesGetThrough) {
  // Eight statements of 2 MiB each on one connection: libpq holds what the server has not
  // taken yet, and the reader writes it while reading the answers.
  auto pool = MakePool(1, 1);
  std::vector<std::future<base::Result<db::Rows>>> calls;
  for (int i = 0; i < 8; ++i) {
    // 2 << 20 is 2097152, so the eight parameters come to 16 MiB. The second parameter ties each
    // answer to its call.
    calls.push_back(io_.Start(pool->Query("SELECT length($1::text), $2::bigint",
                                          db::Params{std::string(2 << 20, 'a' + i), db::P(i)})));
  }
  for (int i = 0; i < 8; ++i) {
    auto rows = calls[i].get();
    ASSERT_TRUE(rows) << rows.error().message;
    EXPECT_EQ(*rows->Int64(0, 0), 2 << 20);
    EXPECT_EQ(*rows->Int64(0, 1), i);
  }
}

TEST_F(PoolTest, ClosingThePoolClosesTheConnectionsItsPipelinesKeep) {
  auto pool = MakePool(4, 4);
  const std::string backend = std::to_string(BackendPid(*pool));
  // Drops the test's reference to the pool, so the idle connection has nothing left to serve. The
  // session ends on the server a little later, which is why it is polled, and from a connection
  // outside the pool.
  pool.reset();
  auto sessions = [&] {
    return testing::Sql(testing::ServerSettings(),
                        "SELECT count(*) FROM pg_stat_activity WHERE pid = $1", {backend})[0][0];
  };
  WaitUntil([&] { return sessions() == "0"; });
  EXPECT_EQ(sessions(), "0");
}

TEST_F(PoolTest, ASlowStatementTextRunsOnConnectionsOfItsOwn) {
  // Once known to be slow, a text no longer queues on the few shared connections (eight at
  // most): twelve at once run side by side, as many as the open limit allows.
  auto pool = MakePool(16, 16);
  constexpr std::string_view kSlow = "SELECT pg_backend_pid() FROM pg_sleep(0.2)";
  // The first run lets the pool learn that this text is slow. Without it the twelve calls would be
  // treated as ordinary statements and share connections.
  MustQuery(*pool, kSlow);
  std::vector<std::future<base::Result<db::Rows>>> calls;
  for (int i = 0; i < 12; ++i) calls.push_back(io_.Start(pool->Query(kSlow)));
  std::set<int64_t> backends;
  for (auto& c : calls) {
    auto rows = c.get();
    ASSERT_TRUE(rows) << rows.error().message;
    backends.insert(*rows->Int64(0, 0));
  }
  // Twelve different backends are more than the eight shared connections could supply, and within
  // the open limit of 16.
  EXPECT_EQ(backends.size(), 12u);
}

// A statement that runs on a connection of its own (its text is known to be slow) gives the
// connection back once it is answered, whether it succeeded or failed: with one connection in
// all, a transaction gets it next.
TEST_F(PoolTest, AStatementRunAloneGivesItsConnectionBack) {
  struct Case {
    const char* name;
    std::string_view sql;
    bool succeeds;
  };
  // The failing text divides by the process id times 0. The server cannot work that out while
  // planning, so the error comes at run time, after the sleep that makes the text slow.
  for (const Case& c :
       {Case{"answered", "SELECT pg_backend_pid() FROM pg_sleep(0.05)", true},
        Case{"failed", "SELECT 1 / (pg_backend_pid() * 0) FROM pg_sleep(0.05)", false}}) {
    SCOPED_TRACE(c.name);
    auto pool = MakePool(1, 1);
    // The first time on a pipeline, which finds the text slow; then alone.
    for (int i = 0; i < 2; ++i) {
      auto rows = io_.Run(pool->Query(c.sql));
      EXPECT_EQ(rows.ok(), c.succeeds);
    }
    // The counts are read without polling: once the caller has its answer, the connection must
    // already be back.
    EXPECT_EQ(pool->Stats().open, 1);
    EXPECT_EQ(pool->Stats().in_use, 0);
    auto tx = MustBegin(*pool);
    EXPECT_EQ(pool->Stats().in_use, 1);
  }
}

TEST_F(PoolTest, UnsetLimitsFallBackToTheDefaults) {
  // 0 or less keeps the defaults: 64 open at most, and idle ones are kept (not switched off).
  auto pool = MakePool(0, -1);
  EXPECT_EQ(pool->Stats().max_open, 64);
  std::vector<db::Tx> held;
  // Open transactions cannot share, so five of them need five connections. As they commit, the
  // default idle limit keeps two and the other three are closed.
  for (int i = 0; i < 5; ++i) held.push_back(MustBegin(*pool));
  EXPECT_EQ(pool->Stats().open, 5);
  for (auto& tx : held) ASSERT_TRUE(io_.Run(pool->Commit(tx)));
  EXPECT_EQ(pool->Stats().idle, 2);
  EXPECT_EQ(pool->Stats().open, 2);
}

TEST_F(PoolTest, IdleConnectionsAreReused) {
  auto pool = MakePool(1, 1);
  int64_t first = BackendPid(*pool);
  EXPECT_EQ(BackendPid(*pool), first);
  EXPECT_EQ(pool->Stats().open, 1);
}

TEST_F(PoolTest, ConnectionsPastTheirLifetimeAreReplaced) {
  struct Case {
    const char* name;
    int64_t lifetime;
    int64_t idle_lifetime;
  };
  // The limits are in seconds. The 0 leaves the other limit unset, so one rule is tested at a
  // time.
  for (const Case& c : {Case{"lifetime", 1, 0}, Case{"idle lifetime", 0, 1}}) {
    SCOPED_TRACE(c.name);
    db::Settings s = scratch_->settings();
    s.max_conn_lifetime = c.lifetime;
    s.max_idle_conn_lifetime = c.idle_lifetime;
    auto pool = MakePool(s);
    int64_t first = BackendPid(*pool);
    EXPECT_EQ(BackendPid(*pool), first);
    // 100 ms past the limit of one second. The two queries before it have to fall within that
    // second, or the connection would already have been replaced.
    std::this_thread::sleep_for(1100ms);
    EXPECT_NE(BackendPid(*pool), first);
    EXPECT_EQ(pool->Stats().open, 1);
  }
}

// Sends one statement after the other until the time is up; the backends that answered.
asio::awaitable<base::Result<std::set<int64_t>>> Backends(
    std::shared_ptr<db::Pool> pool, std::chrono::steady_clock::time_point end) {
  std::set<int64_t> seen;
  while (std::chrono::steady_clock::now() < end) {
    // The pool arrives as a shared_ptr by value, so the coroutine keeps it alive while it is
    // suspended here. The first error ends the loop and is returned in place of the set.
    auto rows = co_await pool->Query("SELECT pg_backend_pid() FROM pg_sleep(0.02)");
    if (!rows) co_return rows.error();
    seen.insert(*rows->Int64(0, 0));
  }
  co_return seen;
}

TEST_F(PoolTest, ALifetimeEndsAConnectionThatSteadyStatementsKeepBusy) {
  db::Settings s = scratch_->settings();
  s.max_open_conns = 1;
  s.max_conn_lifetime = 1;
  auto pool = MakePool(s);
  // Eight callers at a time never leave the connection without a statement to run.
  auto end = std::chrono::steady_clock::now() + 2500ms;
  std::vector<std::future<base::Result<std::set<int64_t>>>> callers;
  for (int i = 0; i < 8; ++i) callers.push_back(io_.Start(Backends(pool, end)));
  std::set<int64_t> backends;
  for (auto& c : callers) {
    auto seen = c.get();
    ASSERT_TRUE(seen) << seen.error().message;
    backends.insert(seen->begin(), seen->end());
  }
  EXPECT_GE(backends.size(), 2u);
  EXPECT_LE(pool->Stats().open, 1);
}

TEST_F(PoolTest, AConnectionKilledByTheServerIsReplaced) {
  auto pool = MakePool(1, 1);
  int64_t victim = BackendPid(*pool);
  testing::Sql(testing::ServerSettings(), "SELECT pg_terminate_backend($1)",
               {std::to_string(victim)});
  // pg_terminate_backend merely signals the session, so the test waits until it has left the
  // server's list. The 50 ms after that leave time for the closed socket to be noticed on this
  // side.
  WaitUntil([&] {
    return testing::Sql(testing::ServerSettings(),
                        "SELECT count(*) FROM pg_stat_activity WHERE pid = $1",
                        {std::to_string(victim)})[0][0] == "0";
  });
  std::this_thread::sleep_for(50ms);

  int64_t next = BackendPid(*pool);
  EXPECT_NE(next, victim);
  EXPECT_EQ(pool->Stats().open, 1);
}

TEST_F(PoolTest, ATransactionWhoseConnectionDiesFailsAndThePoolRecovers) {
  auto pool = MakePool(1, 1);
  db::Tx tx = MustBegin(*pool);
  int64_t victim = BackendPid(*pool, tx);
  testing::Sql(testing::ServerSettings(), "SELECT pg_terminate_backend($1)",
               {std::to_string(victim)});
  WaitUntil([&] {
    return testing::Sql(testing::ServerSettings(),
                        "SELECT count(*) FROM pg_stat_activity WHERE pid = $1",
                        {std::to_string(victim)})[0][0] == "0";
  });

  // A transaction must not carry on over a new connection, since its earlier work is lost.
  // Statement and commit both fail, the dead connection leaves the count at 0, and the next plain
  // query opens another.
  auto rows = io_.Run(pool->Query(&tx, "SELECT 1"));
  EXPECT_FALSE(rows);
  EXPECT_FALSE(io_.Run(pool->Commit(tx)));
  EXPECT_EQ(pool->Stats().open, 0);
  EXPECT_NE(BackendPid(*pool), victim);
}

TEST_F(PoolTest, AnAbandonedTransactionIsRolledBackAndItsConnectionReused) {
  auto pool = MakePool(1, 1);
  int64_t pid = 0;
  {
    // The Tx ends with this block without a commit, which is what starts the rollback.
    db::Tx tx = MustBegin(*pool);
    pid = BackendPid(*pool, tx);
    MustQuery(*pool, tx, "INSERT INTO tag (title,style) VALUES ($1,$2)",
              db::Params{db::P("abandoned"), db::P("s")});
  }
  // With one connection the next caller waits until the rollback has given it back.
  auto rows = MustQuery(*pool, "SELECT count(*), pg_backend_pid() FROM tag WHERE title = $1",
                        db::Params{db::P("abandoned")});
  EXPECT_EQ(*rows.Int64(0, 0), 0);
  // The same backend answers, so the rollback cleaned the connection up and did not close it.
  EXPECT_EQ(*rows.Int64(0, 1), pid);
}

TEST_F(PoolTest, AReadBesideAnOpenTransactionDoesNotSeeItsWrites) {
  // The default limits matter here: with one connection, the read beside the open transaction
  // would wait for a commit that comes after it.
  auto pool = MakePool();
  constexpr std::string_view kCount = "SELECT count(*) FROM tag WHERE title = $1";
  db::Params title{db::P("beside")};
  db::Tx tx = MustBegin(*pool);
  MustQuery(*pool, tx, "INSERT INTO tag (title,style) VALUES ($1,$2)",
            db::Params{db::P("beside"), db::P("s")});
  // The transaction sees its own insert, 1, while a read outside it sees 0 until the commit.
  EXPECT_EQ(*MustQuery(*pool, tx, kCount, title).Int64(0, 0), 1);
  EXPECT_EQ(*MustQuery(*pool, kCount, title).Int64(0, 0), 0);
  ASSERT_TRUE(io_.Run(pool->Commit(tx)));
  EXPECT_EQ(*MustQuery(*pool, kCount, title).Int64(0, 0), 1);
}

TEST_F(PoolTest, ACommitAfterAFailedStatementReportsFailure) {
  auto pool = MakePool(1, 1);
  db::Tx tx = MustBegin(*pool);
  MustQuery(*pool, tx, "INSERT INTO tag (title,style) VALUES ($1,$2)",
            db::Params{db::P("failed tx"), db::P("s")});
  EXPECT_FALSE(io_.Run(pool->Query(&tx, "SELECT 1/0")));
  // PostgreSQL answers COMMIT in a failed transaction with a ROLLBACK status and no error. The
  // pool has to turn that into a failure, or the caller would believe the first insert was stored.
  auto committed = io_.Run(pool->Commit(tx));
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().message, "commit failed: the transaction was rolled back");
  EXPECT_EQ(*MustQuery(*pool, "SELECT count(*) FROM tag WHERE title = 'failed tx'").Int64(0, 0), 0);
}

TEST_F(PoolTest, AnEndedTransactionRefusesFurtherUse) {
  auto pool = MakePool();
  db::Tx tx = MustBegin(*pool);
  ASSERT_TRUE(io_.Run(pool->Commit(tx)));
  auto again = io_.Run(pool->Commit(tx));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "sql: transaction has already been committed or rolled back");
  EXPECT_FALSE(io_.Run(pool->Query(&tx, "SELECT 1")));

  // A Tx that was not begun is refused like one that has ended. CommitTx checks for a null pointer
  // itself and has a message of its own for it.
  db::Tx none;
  EXPECT_FALSE(io_.Run(pool->Commit(none)));
  auto empty = io_.Run(repositories::CommitTx(*pool, nullptr));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "empty transaction");
}

TEST_F(PoolTest, TransactionsRunAtTheAskedIsolationLevel) {
  auto pool = MakePool();
  struct Case {
    db::IsolationLevel level;
    const char* expected;
  };
  for (const Case& c : {Case{db::IsolationLevel::kReadCommitted, "read committed"},
                        Case{db::IsolationLevel::kRepeatableRead, "repeatable read"},
                        Case{db::IsolationLevel::kSerializable, "serializable"}}) {
    auto tx = io_.Run(repositories::BeginTx(*pool, c.level));
    ASSERT_TRUE(tx) << tx.error().message;
    // Asks the server for the settings in force, so the check covers what was really sent with the
    // BEGIN.
    auto rows = MustQuery(*pool, *tx,
                          "SELECT current_setting('transaction_isolation'), "
                          "current_setting('transaction_read_only')");
    EXPECT_EQ(*rows.String(0, 0), c.expected);
    EXPECT_EQ(*rows.String(0, 1), "off");
    ASSERT_TRUE(io_.Run(repositories::CommitTx(*pool, &*tx)));
  }
}

TEST_F(PoolTest, TheTextNowSetsUpdatedAtToTheTimeOfTheTransaction) {
  auto pool = MakePool();
  auto added = MustQuery(*pool, "INSERT INTO thing (title,description) VALUES ($1,$2) RETURNING id",
                         db::Params{db::P("clock"), db::P("")});
  int64_t id = *added.Int64(0, 0);
  // Puts a gap between the insert and the later transaction, so that updated_at is clearly greater
  // than created_at.
  std::this_thread::sleep_for(20ms);

  db::Tx tx = MustBegin(*pool);
  // kNow is bound as text and the server resolves it. Inside a transaction now() stands still at
  // its start, so the value read next has to equal the stored one exactly.
  MustQuery(*pool, tx,
            "UPDATE thing SET title = $1, description = $2, updated_at = $3 WHERE id = $4",
            db::Params{db::P("clock"), db::P("d"), db::P(repositories::kNow), db::P(id)});
  auto now = *MustQuery(*pool, tx, "SELECT now()").Time(0, 0);
  ASSERT_TRUE(io_.Run(pool->Commit(tx)));

  auto rows = MustQuery(*pool, "SELECT created_at, updated_at FROM thing WHERE id = $1",
                        db::Params{db::P(id)});
  auto created = *rows.Time(0, 0);
  auto updated = *rows.Time(0, 1);
  EXPECT_EQ(updated.instant, now.instant);
  EXPECT_GT(updated.instant, created.instant);
}

TEST_F(PoolTest, TimestampParametersKeepTheirInstant) {
  auto pool = MakePool();
  models::Timestamp t;
  // With the offset of 5:30 the parameter is written as the wall clock 2024-04-01T05:29:58.123456,
  // in the next month. The server must still read the same instant, down to the microsecond.
  t.instant = std::chrono::sys_days(std::chrono::year(2024) / 3 / 31) + 23h + 59min + 58s +
              std::chrono::microseconds(123456);
  t.offset = 5h + 30min;
  auto rows = MustQuery(
      *pool, "SELECT $1::timestamptz, $1::timestamptz = $2::timestamptz",
      db::Params{db::P(db::FormatTimestampParam(t)), db::P("2024-03-31T23:59:58.123456Z")});
  EXPECT_EQ(rows.Time(0, 0)->instant, t.instant);
  EXPECT_EQ(*rows.String(0, 1), "t");
}

TEST_F(PoolTest, ExecScriptRunsSeveralStatementsAndStopsAtTheFirstError) {
  auto pool = MakePool();
  ASSERT_TRUE(io_.Run(pool->ExecScript(
      "CREATE TABLE script_a (v int); INSERT INTO script_a VALUES (1); INSERT INTO script_a "
      "VALUES (2);")));
  EXPECT_EQ(*MustQuery(*pool, "SELECT sum(v) FROM script_a").Int64(0, 0), 3);

  // The statements of one script form one implicit transaction.
  auto failed =
      io_.Run(pool->ExecScript("INSERT INTO script_a VALUES (10); SELECT 1/0; INSERT INTO script_a "
                               "VALUES (20);"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().sqlstate, "22012");
  // The sum stays 1 + 2 = 3. Had the insert before the error survived, it would be 13.
  EXPECT_EQ(*MustQuery(*pool, "SELECT sum(v) FROM script_a").Int64(0, 0), 3);
}

// A peer on a loopback port that takes every connection and closes it at once, counting them:
// to the pool it is a database that keeps failing.
class ClosingPeer {
 public:
  // The port is left at 0, so the system picks a free one and getsockname reads it back. The
  // thread starts last, when the socket is listening and the members it uses are initialised.
  ClosingPeer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 128) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("ClosingPeer: cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The 20 ms timeout brings the loop back to stop_ even if nobody connects, so the
        // destructor does not hang in join.
        if (::poll(&p, 1, 20) <= 0) continue;
        int conn = ::accept(fd_, nullptr, nullptr);
        if (conn < 0) continue;
        // Counted before the close, so a client that has seen its connection end is already
        // included.
        ++accepted_;
        ::close(conn);
      }
    });
  }
  // The thread has to be joined before the descriptor is closed; otherwise it could poll a number
  // the system has since given to another file.
  ~ClosingPeer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the test's thread and the accepting thread both use them without a lock.
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

TEST_F(PoolTest, FailedConnectionAttemptsBackOffWhileCallersFailFast) {
  ClosingPeer peer;
  db::Settings s = scratch_->settings();
  s.host = "127.0.0.1";
  s.port = std::to_string(peer.port());
  auto pool = MakePool(s);

  // Eight callers query every 2 ms for 1.2 s.
  struct Seen {
    int failures = 0;
    std::set<std::string> texts;
    Clock::duration slowest{};
  };
  constexpr auto kFor = 1200ms;
  // The coroutine reaches its captures through this closure, so caller and pool must outlive the
  // calls. Both do, because the futures are collected below before the test ends.
  auto caller = [&pool, kFor]() -> asio::awaitable<Seen> {
    Seen seen;
    asio::steady_timer pause(co_await asio::this_coro::executor);
    const auto end = Clock::now() + kFor;
    while (Clock::now() < end) {
      const auto start = Clock::now();
      auto rows = co_await pool->Query("SELECT 1");
      const auto took = Clock::now() - start;
      if (rows) continue;
      ++seen.failures;
      seen.texts.insert(rows.error().message);
      seen.slowest = std::max(seen.slowest, took);
      pause.expires_after(2ms);
      co_await pause.async_wait(asio::use_awaitable);
    }
    co_return seen;
  };
  // The first failure starts the back-off; callers arriving together before it may all try.
  ASSERT_FALSE(io_.Run(pool->Query("SELECT 1")));
  std::vector<std::future<Seen>> callers;
  for (int i = 0; i < 8; ++i) callers.push_back(io_.Start(caller()));
  Seen all;
  for (auto& f : callers) {
    Seen one = f.get();
    all.failures += one.failures;
    all.texts.insert(one.texts.begin(), one.texts.end());
  }

  // Waits of 25-50 ms, doubling: the retries come at most about 25, 75, 175, 375 and 775 ms
  // after the first failure, at least about 50, 150, 350 and 750 ms. Without a back-off every
  // query would try.
  EXPECT_GE(peer.accepted(), 4);
  // By the times above, the first attempt plus four or five retries make 5 or 6 connections. The
  // bounds of 4 and 8 leave some room for timing.
  EXPECT_LE(peer.accepted(), 8);
  // Eight callers pausing 2 ms for 1.2 s could make at most about 4800 calls. More than 500
  // failures show that callers get the remembered error at once and do not sit out the back-off.
  EXPECT_GT(all.failures, 500);
  // Every caller got the one failure of the connection attempts, whoever made them.
  ASSERT_EQ(all.texts.size(), 1u);
  EXPECT_THAT(*all.texts.begin(), HasSubstr("server closed the connection"));
  EXPECT_EQ(pool->Stats().open, 0);
}

TEST_F(PoolTest, ThePoolConnectsAgainOnceTheDatabaseTakesConnections) {
  // Uses a database of its own, since refusing connections to the shared one would break the other
  // tests.
  auto scratch = testing::CreateScratchDatabase(false);
  auto admin = testing::ServerSettings();
  // A database name cannot be bound as a parameter, so it is quoted as an identifier.
  const std::string name = "\"" + scratch->name() + "\"";
  testing::Sql(admin, "ALTER DATABASE " + name + " ALLOW_CONNECTIONS false");
  auto pool = MakePool(scratch->settings());
  auto refused = io_.Run(pool->Query("SELECT 1"));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message, HasSubstr("not currently accepting connections"));

  testing::Sql(admin, "ALTER DATABASE " + name + " ALLOW_CONNECTIONS true");
  // The longest back-off is 2 s; a few failures above it stays well below that.
  const auto start = Clock::now();
  bool connected = false;
  // The 5 s merely keep a pool that does not recover from looping without end; the requirement is
  // the 1 s checked after the loop.
  while (!connected && Clock::now() - start < 5s) {
    connected = io_.Run(pool->Query("SELECT 1")).ok();
    if (!connected) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(connected);
  EXPECT_LT(Clock::now() - start, 1s);
  // Once through, no back-off is left: a fresh connection is opened at once.
  auto tx = MustBegin(*pool);
  // The transaction occupies the first connection, so this statement makes the pool open a second
  // one.
  EXPECT_TRUE(io_.Run(pool->Query("SELECT 1")).ok());
}

TEST_F(PoolTest, InitOpensTheIdleConnections) {
  struct Case {
    int64_t max_open, max_idle, expected;
  };
  // Init opens the idle limit's worth of connections: the default of 2 when unset, 5 when asked
  // for, and 3 when the open limit is lower than the idle one.
  for (const Case& c : {Case{0, 0, 2}, Case{0, 5, 5}, Case{3, 5, 3}}) {
    SCOPED_TRACE(c.max_idle);
    db::Settings s = scratch_->settings();
    s.max_open_conns = c.max_open;
    s.max_idle_conns = c.max_idle;
    auto pool = io_.Run(db::Init(io_.executor(), s));
    ASSERT_TRUE(pool) << pool.error().message;
    EXPECT_EQ((*pool)->Stats().open, c.expected);
    EXPECT_EQ((*pool)->Stats().idle, c.expected);
  }
}

TEST_F(PoolTest, InitStartsWhenOnlySomeIdleConnectionsCanBeOpened) {
  // The role may hold two sessions: the ping's and one more.
  const std::string role = "cubbyhold_limited_" + scratch_->name();
  auto admin = testing::ServerSettings();
  auto quoted = *testing::Sql(admin, "SELECT quote_ident($1)", {role})[0][0];
  // CREATE ROLE takes no parameters, so quote_ident has prepared the name for use in the statement
  // text.
  testing::Sql(admin, "CREATE ROLE " + quoted + " LOGIN CONNECTION LIMIT 2 PASSWORD 'limited'");
  db::Settings s = scratch_->settings();
  s.user = role;
  s.password = "limited";
  s.max_idle_conns = 5;
  {
    // Five idle connections are asked for and the server grants two. Init must settle for those,
    // because the database did answer. The pool is released at the end of the block, before the
    // role is dropped.
    auto pool = io_.Run(db::Init(io_.executor(), s));
    ASSERT_TRUE(pool) << pool.error().message;
    EXPECT_EQ((*pool)->Stats().open, 2);
    EXPECT_EQ((*pool)->Stats().idle, 2);
    auto rows = io_.Run((*pool)->Query("SELECT current_user"));
    ASSERT_TRUE(rows) << rows.error().message;
    EXPECT_EQ(*rows->String(0, 0), role);
  }
  testing::Sql(admin, "DROP ROLE " + quoted);
}

TEST_F(PoolTest, InitFailsWithTheDriversMessageOnOneLine) {
  struct Case {
    const char* name;
    std::function<void(db::Settings&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"wrong password", [](db::Settings& s) { s.password += "x"; },
       "password authentication failed for user"},
      // Port 1 on this machine: nothing listens there.
      {"refused", [](db::Settings& s) { s.port = "1"; }, "Connection refused"},
      {"no such database", [](db::Settings& s) { s.name += "_missing"; }, "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db::Settings s = scratch_->settings();
    // Starts from settings that work and changes one of them, so the failure can be put down to
    // that change.
    c.change(s);
    auto pool = io_.Run(db::Init(io_.executor(), s));
    ASSERT_FALSE(pool);
    // Start-up failures are of the generic kind, even where the server itself refused the login.
    // Driver messages can span several lines, so the line break check guards a message meant to
    // fit on one.
    EXPECT_EQ(pool.error().kind, base::ErrorKind::kGeneric);
    EXPECT_THAT(pool.error().message, HasSubstr(c.message));
    EXPECT_THAT(pool.error().message, Not(HasSubstr("\n")));
  }
}

TEST_F(PoolTest, APasswordWithSpacesQuotesAndBackslashesConnects) {
  const std::string role = "cubbyhold odd " + scratch_->name();
  // As a value this reads pa ss'wo\rd "x", with the space, quote and backslash that a connection
  // string has to quote or escape. The role name adds spaces of its own.
  const std::string password = "pa ss'wo\\rd \"x\"";
  auto admin = testing::ServerSettings();
  // The statement text cannot bind a role name or a password: quote them as literals.
  auto quoted_role =
      testing::Sql(admin, "SELECT quote_ident($1), quote_literal($2)", {role, password})[0];
  testing::Sql(admin, "CREATE ROLE " + *quoted_role[0] + " LOGIN PASSWORD " + *quoted_role[1]);
  db::Settings s = scratch_->settings();
  s.user = role;
  s.password = password;
  {
    auto pool = io_.Run(db::Init(io_.executor(), s));
    EXPECT_TRUE(pool) << pool.error().message;
    if (pool) {
      auto rows = io_.Run((*pool)->Query("SELECT current_user"));
      ASSERT_TRUE(rows);
      EXPECT_EQ(*rows->String(0, 0), role);
    }
  }
  testing::Sql(admin, "DROP ROLE " + *quoted_role[0]);
}

TEST_F(PoolTest, EveryConnectionHasAStatementTimeLimit) {
  struct Case {
    int64_t setting;
    std::string shown;
  };
  // Settings are in seconds. 0 and -5 fall back to one minute, 7 is taken as it is, and 2 to the
  // 60th is cut to 2147483 s, the most whole seconds that fit the server's 32-bit count of
  // milliseconds.
  for (const Case& c :
       {Case{0, "1min"}, Case{-5, "1min"}, Case{7, "7s"}, Case{int64_t{1} << 60, "2147483s"}}) {
    db::Settings s = scratch_->settings();
    s.statement_timeout = c.setting;
    auto pool = MakePool(s);
    EXPECT_EQ(MustQuery(*pool, "SHOW statement_timeout").Text(0, 0), c.shown) << c.setting;
  }
  // A statement past its limit fails and leaves its connection usable.
  db::Settings s = scratch_->settings();
  s.statement_timeout = 1;
  // With one connection, the SELECT 1 at the end runs where the timeout struck. 57014 is the code
  // of a cancelled statement.
  s.max_open_conns = 1;
  auto pool = MakePool(s);
  auto slow = io_.Run(pool->Query("SELECT pg_sleep(5)"));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().sqlstate, "57014");
  EXPECT_THAT(slow.error().message, HasSubstr("statement timeout"));
  EXPECT_EQ(MustQuery(*pool, "SELECT 1").Text(0, 0), "1");
}

TEST_F(PoolTest, ATextParameterWithANulByteIsRefusedNotCut) {
  auto pool = MakePool();
  // The explicit length 3 keeps the NUL inside the string. Text parameters are handed to libpq as
  // C strings, so without the refusal the server would receive just "a".
  auto r = io_.Run(pool->Query("SELECT $1::text", {db::P(std::string("a\0b", 3))}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "a text parameter contains a NUL byte");
}

TEST(ConnectionStringTest, QuotesAndEscapesEveryValue) {
  // The fields are host, port, database name, user and password, in that order, while the string
  // starts with the user. Inside the single quotes, a quote or a backslash gets a backslash in
  // front.
  db::Settings s{"db.example", "5433", "my db", "o'neil", "p w\\d'"};
  EXPECT_EQ(db::ConnectionString(s),
            "user='o\\'neil' password='p w\\\\d\\'' dbname='my db' host='db.example' "
            "port='5433' sslmode=disable");
}

TEST(ParseTimestampTest, ReadsTheServersTextForm) {
  using std::chrono::sys_days;
  using std::chrono::year;
  struct Case {
    const char* text;
    std::chrono::sys_time<std::chrono::microseconds> instant;
    std::chrono::seconds offset;
  };
  // The instant is the wall clock minus the offset: 09:00 at +09 is midnight UTC, and 23:06:32 at
  // +00:53:28 is 22:13:04. The 1969 case lies before the epoch, where the fraction still counts
  // forward: one second less 1 µs before 1970. Years may have five digits.
  const Case cases[] = {
      {"2024-01-01 09:00:00+00", sys_days(year(2024) / 1 / 1) + 9h, 0s},
      {"2024-01-01 09:00:00+09", sys_days(year(2024) / 1 / 1), 9h},
      {"2024-01-01 09:00:00.5-03", sys_days(year(2024) / 1 / 1) + 12h + 500ms, -3h},
      {"2024-02-29 23:59:59.123456+05:30",
       sys_days(year(2024) / 2 / 29) + 18h + 29min + 59s + std::chrono::microseconds(123456),
       5h + 30min},
      {"1889-12-31 23:06:32+00:53:28", sys_days(year(1889) / 12 / 31) + 22h + 13min + 4s,
       53min + 28s},
      {"1969-12-31 23:59:59.000001+00", sys_days(year(1970) / 1 / 1) - 999999us, 0s},
      {"12024-01-01 00:00:00+00", sys_days(year(12024) / 1 / 1), 0s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = db::ParseTimestamp(c.text);
    ASSERT_TRUE(t) << t.error().message;
    EXPECT_EQ(t->instant, c.instant);
    EXPECT_EQ(t->offset, c.offset);
    // The server's text has an offset but no zone name, so zone stays null.
    EXPECT_EQ(t->zone, nullptr);
  }
}

TEST(ParseTimestampTest, RefusesOtherText) {
  // The parser is strict about form and range: a T between date and time, a missing offset, 29
  // February in a common year, hour 24, a point without digits, seven decimals and trailing
  // characters are all refused.
  for (const char* text :
       {"", "infinity", "-infinity", "2024-01-01 09:00:00", "2024-01-01T09:00:00+00",
        "2024-01-01 09:00:00+00 BC", "2024-13-01 09:00:00+00", "2023-02-29 09:00:00+00",
        "2024-01-01 24:00:00+00", "2024-01-01 09:60:00+00", "2024-01-01 09:00:00.+00",
        "2024-01-01 09:00:00.1234567+00", "2024-01-01 09:00:00+0",
        "2024-01-01 09:00:00+00:", "24-01-01 09:00:00+00", "2024-01-01 09:00:00+00x"}) {
    auto t = db::ParseTimestamp(text);
    EXPECT_FALSE(t) << text;
    if (!t) {
      // The error repeats the refused text, so a log shows which value was wrong.
      EXPECT_THAT(t.error().message, HasSubstr(text));
    }
  }
}

TEST(FormatTimestampParamTest, WritesTheWallClockWithItsOffset) {
  struct Case {
    std::chrono::sys_time<std::chrono::microseconds> instant;
    std::chrono::seconds offset;
    const char* text;
  };
  auto base = std::chrono::sys_days(std::chrono::year(2024) / 1 / 1);
  // The wall clock is the instant plus the offset, so midnight UTC at -03:30 falls on the day
  // before, at 20:30. Six decimals are written even when they are zero, while the seconds of an
  // offset appear in the case that has them.
  const Case cases[] = {
      {base + 9h, 0s, "2024-01-01T09:00:00.000000+00:00"},
      {base, 9h, "2024-01-01T09:00:00.000000+09:00"},
      {base + 1us, -(3h + 30min), "2023-12-31T20:30:00.000001-03:30"},
      {base, 53min + 28s, "2024-01-01T00:53:28.000000+00:53:28"},
  };
  for (const Case& c : cases) {
    models::Timestamp t;
    t.instant = c.instant;
    t.offset = c.offset;
    EXPECT_EQ(db::FormatTimestampParam(t), c.text);
  }

  // A zone, when set, decides the offset.
  models::Timestamp zoned;
  zoned.instant = base;
  // Differs from the zone's 5:30 on purpose: if the stored offset won, the text would read 02:00
  // at +02:00.
  zoned.offset = 2h;
  zoned.zone = date::locate_zone("Asia/Kolkata");
  EXPECT_EQ(db::FormatTimestampParam(zoned), "2024-01-01T05:30:00.000000+05:30");
}

}  // namespace
}  // namespace cubbyhold
