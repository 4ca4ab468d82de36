/*
 * Gathers figures about the process, the host, HTTP traffic and the database pool, and renders
 * them as HTML or JSON. Sample reads the /proc files afresh, adds the counters held in Metrics and
 * the pool figures passed in, and returns one Snapshot that both renderers only format. The
 * request counters are atomics, while the CPU figure depends on the previous call and is guarded
 * by a mutex. All callers of CpuPercent on one Metrics share that previous reading, so each sample
 * shortens the interval the next one measures.
 */
#include "internal/server/metrics.h"

#include <unistd.h>

#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

namespace cubbyhold::server {

namespace {

// Reads to the end of the stream instead of asking for a size, since /proc files report a size of
// zero. A file that cannot be opened gives an empty string, which Field turns into 0.
std::string ReadFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The number after "Name:" in a /proc file of "Name: value" lines (kB for memory figures).
int64_t Field(const std::string& text, std::string_view name) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    // The colon must follow the name directly, so a longer key that merely begins with the name
    // does not match.
    if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':') {
      long long v = 0;
      // sscanf needs a terminated string, which a view into the text is not. It skips the leading
      // blanks and stops at the unit: "VmRSS:   2048 kB" gives 2048.
      std::string rest(line.substr(name.size() + 1));
      if (std::sscanf(rest.c_str(), "%lld", &v) == 1) return v;
      return 0;
    }
    at = end + 1;
  }
  return 0;
}

std::string Fixed(double v, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  return buffer;
}

std::string Mebibytes(int64_t bytes) {
  return Fixed(static_cast<double>(bytes) / (1024.0 * 1024.0), 1) + " MiB";
}

// Drops the fraction and splits the rest into days, hours, minutes and seconds: 93784 becomes "1d
// 02:03:04".
std::string Duration(double seconds) {
  auto total = static_cast<int64_t>(seconds);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%lldd %02lld:%02lld:%02lld",
                static_cast<long long>(total / 86400), static_cast<long long>(total / 3600 % 24),
                static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
  return buffer;
}

}  // namespace

// Combines two files: /proc/self/stat gives CPU time and start time in clock ticks, /proc/uptime
// the seconds since boot. If the first cannot be parsed or the tick rate is unknown, the result
// keeps its initial values.
ProcessTimes ReadProcessTimes() {
  ProcessTimes t;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  // The command name in parentheses may hold spaces: fields are counted after its last ")".
  std::string stat = ReadFile("/proc/self/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos || ticks <= 0) return t;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  unsigned long long utime = 0, stime = 0, start = 0;
  // After the name: state is field 3; utime 14, stime 15, starttime 22.
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (index == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    if (index == 22) start = std::strtoull(field.c_str(), nullptr, 10);
  }
  // User and system time are added before the conversion: 250 and 50 ticks at 100 per second make
  // 3.0 seconds.
  t.cpu_seconds = static_cast<double>(utime + stime) / ticks;
  t.started_after_boot_seconds = static_cast<double>(start) / ticks;

  double host_uptime = 0;
  std::istringstream(ReadFile("/proc/uptime")) >> host_uptime;
  // Both terms count from boot, so changes to the wall clock do not affect the uptime.
  t.uptime_seconds = host_uptime - t.started_after_boot_seconds;
  // An unreadable /proc/uptime leaves the host figure at 0 and would make the difference negative.
  if (t.uptime_seconds < 0) t.uptime_seconds = 0;
  return t;
}

// The kernel's figure is in kB, meaning 1024 bytes: 2048 becomes 2097152.
int64_t ResidentBytes() { return Field(ReadFile("/proc/self/status"), "VmRSS") * 1024; }

void Metrics::RequestServed(int status) {
  // Integer division finds the class: 404 gives 4 and is counted at index 3. A status outside 100
  // to 599 is not counted, which also keeps the index within the array.
  int status_class = status / 100;
  if (status_class >= 1 && status_class <= 5) {
    requests_[status_class - 1].fetch_add(1, std::memory_order_relaxed);
  }
}

int64_t Metrics::Requests(int status_class) const {
  if (status_class < 1 || status_class > 5) return 0;
  // Relaxed order is enough, as no other data is published through these counters; figures read
  // one after another may stem from slightly different moments.
  return requests_[status_class - 1].load(std::memory_order_relaxed);
}

// CPU time used since the last accepted reading, as a share of the time passed. From 10.0 CPU
// seconds at uptime 100 to 10.5 at 102 it is 25. One fully used processor is 100, so several busy
// threads can exceed that.
double Metrics::CpuPercent(double cpu_seconds, double uptime_seconds) const {
  std::lock_guard lock(cpu_mutex_);
  double wall = uptime_seconds - previous_uptime_seconds_;
  // /proc counts in hundredths of a second: a shorter interval says nothing.
  if (wall < 0.01) return previous_percent_;
  double used = cpu_seconds - previous_cpu_seconds_;
  previous_percent_ = used > 0 ? 100.0 * used / wall : 0;
  // Both readings move forward together, and only after an accepted interval. A call that came too
  // soon leaves them alone, so the next interval still starts at the old point.
  previous_cpu_seconds_ = cpu_seconds;
  previous_uptime_seconds_ = uptime_seconds;
  return previous_percent_;
}

Snapshot Sample(const Metrics& metrics, DbStats db) {
  Snapshot s;
  s.pid = static_cast<int64_t>(getpid());

  ProcessTimes times = ReadProcessTimes();
  s.uptime_seconds = times.uptime_seconds;
  s.cpu_percent = metrics.CpuPercent(times.cpu_seconds, times.uptime_seconds);

  // One read serves both fields, so memory and thread count come from the same text.
  std::string status = ReadFile("/proc/self/status");
  s.rss_bytes = Field(status, "VmRSS") * 1024;
  s.threads = Field(status, "Threads");

  // The standard library returns 0 here when it cannot tell the number of processors.
  s.cpus = static_cast<int64_t>(std::thread::hardware_concurrency());
  std::istringstream(ReadFile("/proc/loadavg")) >> s.load_1 >> s.load_5 >> s.load_15;
  std::string meminfo = ReadFile("/proc/meminfo");
  s.memory_total_bytes = Field(meminfo, "MemTotal") * 1024;
  s.memory_available_bytes = Field(meminfo, "MemAvailable") * 1024;

  s.open_connections = metrics.OpenConnections();
  // Requests takes the class from 1 to 5, the array index runs from 0 to 4.
  for (int i = 0; i < 5; ++i) s.requests[i] = metrics.Requests(i + 1);
  s.db = db;
  return s;
}

std::string RenderHtml(const Snapshot& s) {
  // Every figure is a number formatted here, so nothing needs escaping.
  std::string rows;
  // Both helpers append to the same rows string, so the order of the calls below is the order on
  // the page.
  auto section = [&rows](std::string_view title) {
    rows += "<tr><th colspan=\"2\">";
    rows += title;
    rows += "</th></tr>\n";
  };
  auto row = [&rows](std::string_view name, const std::string& value) {
    rows += "<tr><td>";
    rows += name;
    rows += "</td><td>";
    rows += value;
    rows += "</td></tr>\n";
  };

  section("Process");
  row("PID", std::to_string(s.pid));
  row("Uptime", Duration(s.uptime_seconds));
  row("CPU", Fixed(s.cpu_percent, 1) + " %");
  row("Memory (RSS)", Mebibytes(s.rss_bytes));
  row("Threads", std::to_string(s.threads));
  section("Host");
  row("Processors", std::to_string(s.cpus));
  row("Load average", Fixed(s.load_1, 2) + " " + Fixed(s.load_5, 2) + " " + Fixed(s.load_15, 2));
  row("Memory total", Mebibytes(s.memory_total_bytes));
  row("Memory available", Mebibytes(s.memory_available_bytes));
  section("HTTP");
  row("Open connections", std::to_string(s.open_connections));
  for (int i = 0; i < 5; ++i) {
    row("Responses " + std::to_string(i + 1) + "xx", std::to_string(s.requests[i]));
  }
  section("Database pool");
  row("Open", std::to_string(s.db.open));
  row("In use", std::to_string(s.db.in_use));
  row("Idle", std::to_string(s.db.idle));
  // A limit of zero or less is shown as "none"; ToJson passes the number on unchanged.
  row("Limit", s.db.max_open > 0 ? std::to_string(s.db.max_open) : std::string("none"));

  // The refresh tag makes the browser reload the page every three seconds.
  return "<!DOCTYPE html>\n"
         "<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"refresh\" content=\"3\">\n"
         "<title>Cubbyhold metrics</title>\n"
         "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
         "th{text-align:left;padding:.8em .6em .2em;border-bottom:1px solid #999}"
         "td{padding:.2em .6em}td+td{text-align:right;font-variant-numeric:tabular-nums}"
         "</style>\n</head>\n<body>\n<h1>Cubbyhold metrics</h1>\n<table>\n" +
         rows + "</table>\n</body>\n</html>\n";
}

// Carries the raw figures, bytes and seconds without rounding or units, so that programs need not
// parse the page's text.
boost::json::value ToJson(const Snapshot& s) {
  boost::json::object requests;
  // Index 0 becomes the key "1xx", index 4 "5xx".
  for (int i = 0; i < 5; ++i) requests[std::to_string(i + 1) + "xx"] = s.requests[i];
  return boost::json::object{
      {"process",
       {{"pid", s.pid},
        {"uptime_seconds", s.uptime_seconds},
        {"cpu_percent", s.cpu_percent},
        {"rss_bytes", s.rss_bytes},
        {"threads", s.threads}}},
      {"host",
       {{"cpus", s.cpus},
        {"load_average", {s.load_1, s.load_5, s.load_15}},
        {"memory_total_bytes", s.memory_total_bytes},
        {"memory_available_bytes", s.memory_available_bytes}}},
      {"http", {{"open_connections", s.open_connections}, {"responses", std::move(requests)}}},
      {"database",
       {{"open", s.db.open},
        {"in_use", s.db.in_use},
        {"idle", s.db.idle},
        {"max_open", s.db.max_open}}},
  };
}

}  // namespace cubbyhold::server
