#pragma once

#include <array>
#include <atomic>
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <mutex>
#include <string>

namespace cubbyhold::server {

// The database pool's figures at the moment of sampling.
struct DbStats {
  int64_t open = 0;
  int64_t in_use = 0;
  int64_t idle = 0;
  int64_t max_open = 0;  // 0: no limit
};

// Counters the server keeps while it runs; safe to update from any thread.
class Metrics {
 public:
  void ConnectionOpened() { open_connections_.fetch_add(1, std::memory_order_relaxed); }
  void ConnectionClosed() { open_connections_.fetch_sub(1, std::memory_order_relaxed); }
  // Counts one answered request under its status class (1xx to 5xx); other codes are not
  // counted.
  void RequestServed(int status);

  int64_t OpenConnections() const { return open_connections_.load(std::memory_order_relaxed); }
  // Requests answered with a status of the class (1 to 5).
  int64_t Requests(int status_class) const;

  // The processor time the process used since the previous call, per wall time, in percent of
  // one processor (a busy process with many threads exceeds 100). Takes the process's
  // processor time and age so far; the first call measures from the process's start. Calls
  // too close together to measure repeat the previous figure.
  double CpuPercent(double cpu_seconds, double uptime_seconds) const;

 private:
  std::atomic<int64_t> open_connections_{0};
  std::array<std::atomic<int64_t>, 5> requests_{};

  // The previous sample, so that each one reports the load since the one before.
  mutable std::mutex cpu_mutex_;
  mutable double previous_cpu_seconds_ = 0;
  mutable double previous_uptime_seconds_ = 0;
  mutable double previous_percent_ = 0;
};

struct ProcessTimes {
  double cpu_seconds = 0;                 // user + system
  double uptime_seconds = 0;              // since the process started
  double started_after_boot_seconds = 0;  // the host's uptime when the process started
};

// The process's times from /proc; a figure that cannot be read stays 0.
ProcessTimes ReadProcessTimes();
// The process's resident memory, from /proc.
int64_t ResidentBytes();

// The figures shown on the metrics page.
struct Snapshot {
  // Process.
  int64_t pid = 0;
  double uptime_seconds = 0;
  double cpu_percent = 0;  // since the previous sample, see Metrics::CpuPercent
  int64_t rss_bytes = 0;
  int64_t threads = 0;
  // Host.
  int64_t cpus = 0;
  double load_1 = 0, load_5 = 0, load_15 = 0;
  int64_t memory_total_bytes = 0;
  int64_t memory_available_bytes = 0;
  // HTTP.
  int64_t open_connections = 0;
  std::array<int64_t, 5> requests{};  // by status class, 1xx first
  // Database pool.
  DbStats db;
};

// Reads the figures of the process and the host from /proc, and the counters. A figure that
// cannot be read stays 0.
Snapshot Sample(const Metrics& metrics, DbStats db);

// The page: a small table that reloads itself every 3 seconds.
std::string RenderHtml(const Snapshot& s);

// The same figures as one JSON object with snake_case keys, grouped by "process", "host",
// "http" and "database".
boost::json::value ToJson(const Snapshot& s);

}  // namespace cubbyhold::server
