/*
 * Exercises the server's counters and the two ways of presenting them. Metrics collects connection
 * and response counts, Sample combines them with process, host and database figures into a
 * Snapshot, and RenderHtml and ToJson turn a Snapshot into output. The rendering tests use the
 * fixed Snapshot from Example, so their results do not depend on the machine.
 */
#include "internal/server/metrics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <string>

namespace server = cubbyhold::server;

namespace {

TEST(Metrics, CountersByStatusClass) {
  server::Metrics m;
  m.ConnectionOpened();
  m.ConnectionOpened();
  m.ConnectionClosed();
  // Ten statuses but eight counted: 99 and 600 belong to none of the five classes and are ignored.
  for (int status : {101, 200, 204, 304, 404, 400, 401, 500, 99, 600}) m.RequestServed(status);
  EXPECT_EQ(m.OpenConnections(), 1);
  const int64_t want[] = {1, 2, 1, 3, 1};
  for (int c = 1; c <= 5; ++c) EXPECT_EQ(m.Requests(c), want[c - 1]) << c << "xx";
}

// Arguments are processor seconds, then elapsed seconds. The sample at 5.001 must not become the
// new base: the next result is (5 - 2) / (6 - 5) = 300 %, measured from 5.0.
TEST(Metrics, CpuPercentSincePreviousSample) {
  server::Metrics m;
  EXPECT_DOUBLE_EQ(m.CpuPercent(1.0, 4.0), 25.0);     // since the process started
  EXPECT_DOUBLE_EQ(m.CpuPercent(2.0, 5.0), 100.0);    // one busy processor for one second
  EXPECT_DOUBLE_EQ(m.CpuPercent(2.0, 5.001), 100.0);  // too close to measure: repeated
  EXPECT_DOUBLE_EQ(m.CpuPercent(5.0, 6.0), 300.0);    // three busy threads
  EXPECT_DOUBLE_EQ(m.CpuPercent(5.0, 8.0), 0.0);
}

TEST(Metrics, SampleReadsTheProcessAndHost) {
  server::Metrics m;
  m.ConnectionOpened();
  m.RequestServed(404);
  server::Snapshot s = server::Sample(m, server::DbStats{3, 1, 2, 10});
  EXPECT_EQ(s.pid, getpid());
  EXPECT_GT(s.rss_bytes, 1024 * 1024);
  EXPECT_GE(s.threads, 1);
  EXPECT_GE(s.uptime_seconds, 0);
  EXPECT_GE(s.cpu_percent, 0);
  EXPECT_GE(s.cpus, 1);
  EXPECT_GE(s.load_1, 0);
  EXPECT_GT(s.memory_total_bytes, s.rss_bytes);
  EXPECT_GT(s.memory_available_bytes, 0);
  EXPECT_LE(s.memory_available_bytes, s.memory_total_bytes);
  EXPECT_EQ(s.open_connections, 1);
  // The array is indexed by class minus one, so 404 counts at index 3.
  EXPECT_EQ(s.requests[3], 1);
  EXPECT_EQ(s.requests[1], 0);
  EXPECT_EQ(s.db.open, 3);
  EXPECT_EQ(s.db.in_use, 1);
  EXPECT_EQ(s.db.idle, 2);
  EXPECT_EQ(s.db.max_open, 10);
}

server::Snapshot Example() {
  server::Snapshot s;
  s.pid = 4242;
  s.uptime_seconds = 90061;  // 1 day, 01:01:01
  s.cpu_percent = 12.345;
  s.rss_bytes = 50 * 1024 * 1024;
  s.threads = 7;
  s.cpus = 4;
  s.load_1 = 0.5;
  s.load_5 = 0.25;
  s.load_15 = 1;
  // The LL suffix is needed because 8 << 30 does not fit in a 32-bit int.
  s.memory_total_bytes = 8LL << 30;
  s.memory_available_bytes = 6LL << 30;
  s.open_connections = 5;
  s.requests = {0, 10, 2, 3, 1};
  // A limit of 0 appears as "none" in the HTML but stays 0 in the JSON.
  s.db = {4, 1, 3, 0};
  return s;
}

TEST(Metrics, Html) {
  std::string html = server::RenderHtml(Example());
  for (const char* part :
       {"<title>Cubbyhold metrics</title>", "<meta http-equiv=\"refresh\" content=\"3\">",
        "<td>4242</td>", "<td>1d 01:01:01</td>", "<td>12.3 %</td>", "<td>50.0 MiB</td>",
        "<td>0.50 0.25 1.00</td>", "<td>8192.0 MiB</td>", "<td>Responses 2xx</td><td>10</td>",
        "<td>Limit</td><td>none</td>"}) {
    EXPECT_NE(html.find(part), std::string::npos) << part;
  }
}

TEST(Metrics, Json) {
  boost::json::value v = server::ToJson(Example());
  // Whole doubles are written as 90061.0 because boost::json does not treat a double and an
  // integer as equal.
  boost::json::value want = boost::json::parse(R"({
    "process": {"pid": 4242, "uptime_seconds": 90061.0, "cpu_percent": 12.345,
                "rss_bytes": 52428800, "threads": 7},
    "host": {"cpus": 4, "load_average": [0.5, 0.25, 1.0],
             "memory_total_bytes": 8589934592, "memory_available_bytes": 6442450944},
    "http": {"open_connections": 5,
             "responses": {"1xx": 0, "2xx": 10, "3xx": 2, "4xx": 3, "5xx": 1}},
    "database": {"open": 4, "in_use": 1, "idle": 3, "max_open": 0}
  })");
  EXPECT_EQ(v, want) << boost::json::serialize(v);
}

}  // namespace
