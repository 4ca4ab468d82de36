/*
 * Keeps request counters and latency histograms per route and writes them, with figures read at
 * scrape time, as Prometheus text. RequestMetrics makes the series up front: AddRoutes takes the
 * router's list, and Observe finds a route by its index there or by a negative code, so both must
 * use the same order. AddRoutes grows the list that Observe reads without a lock, so it has to
 * finish before requests are observed. The Accept parsing decides whether a client prefers this
 * text to HTML.
 */
#include "internal/server/prometheus.h"

#include <dirent.h>
#include <prometheus/counter.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>

#include "build_info.h"
#include "internal/base/text.h"
#include "internal/services/telemetry/telemetry.h"

namespace cubbyhold::server {

namespace {

// Index i holds the class of codes that begin with i + 1, the order by_class uses, so 404 belongs
// at index 3.
constexpr std::array<const char*, 5> kClasses = {"1xx", "2xx", "3xx", "4xx", "5xx"};
// An unrouted request's method is one of these or "other": the label must not take whatever a
// client sends.
const std::vector<std::string> kKnownMethods = {"GET",    "HEAD",    "POST",  "PUT",
                                                "DELETE", "OPTIONS", "PATCH", "other"};

// A q-value as HTTP writes it: "0", "1", or "0." / "1." with up to three decimals.
std::optional<double> ParseQuality(std::string_view text) {
  // Five characters is the longest form, as in "0.125"; an empty value, a sign or a leading "."
  // gives no result.
  if (text.empty() || text.size() > 5 || (text[0] != '0' && text[0] != '1')) return std::nullopt;
  if (text.size() > 1 && text[1] != '.') return std::nullopt;
  double q = text[0] - '0';
  double place = 0.1;
  for (size_t i = 2; i < text.size(); ++i, place /= 10) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // A weight may not exceed 1: "1.000" passes, "1.001" does not.
    if (text[0] == '1' && text[i] != '0') return std::nullopt;
    // For "0.25" this adds 2 * 0.1, then 5 * 0.01.
    q += (text[i] - '0') * place;
  }
  return q;
}

// Wraps one unlabelled value as a family of its own. The value must go into the field that matches
// the type, since the serializer reads that one; anything but a counter is stored as a gauge.
prometheus::MetricFamily Family(std::string name, std::string help, prometheus::MetricType type,
                                double value) {
  prometheus::ClientMetric metric;
  if (type == prometheus::MetricType::Counter) {
    metric.counter.value = value;
  } else {
    metric.gauge.value = value;
  }
  return {std::move(name), std::move(help), type, {std::move(metric)}};
}

// Counts the entries of /proc/self/fd, without "." and "..". Reading the directory opens a
// descriptor that is listed too: with 0, 1 and 2 open, the loop counts 4 and the result is 3.
// Gives 0 when the directory cannot be opened.
int64_t OpenDescriptors() {
  int64_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    --count;  // the directory's own descriptor
  }
  return count;
}

// The host's boot time in seconds since 1970, from /proc/stat.
double BootTime() {
  std::ifstream in("/proc/stat");
  std::string word;
  // The number follows the word "btime"; without that word or the file, the result is 0.
  while (in >> word) {
    if (word == "btime") {
      double seconds = 0;
      in >> seconds;
      return seconds;
    }
  }
  return 0;
}

}  // namespace

double AcceptQuality(std::optional<std::string_view> accept, std::string_view media_type) {
  if (!accept) return 1;
  const size_t slash = media_type.find('/');
  const std::string_view type = media_type.substr(0, slash);
  int best_rank = -1;
  double best = 0;
  std::string_view rest = *accept;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    // Step past the item before parsing it, so that skipping a malformed one below still moves on.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);

    const size_t semicolon = item.find(';');
    std::string_view range = base::TrimSpace(item.substr(0, semicolon));
    double q = 1;
    bool valid = true;
    std::string_view params =
        semicolon == std::string_view::npos ? std::string_view() : item.substr(semicolon + 1);
    while (!params.empty()) {
      const size_t next = params.find(';');
      std::string_view param = base::TrimSpace(params.substr(0, next));
      params = next == std::string_view::npos ? std::string_view() : params.substr(next + 1);
      if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
        auto parsed = ParseQuality(base::TrimSpace(param.substr(2)));
        if (!parsed) valid = false;
        q = parsed.value_or(0);
        break;  // what follows q are accept-extensions, not media type parameters
      }
    }
    // A malformed weight drops the whole range as if it had not been sent; counted as 0, it could
    // override a wider range.
    if (!valid) continue;

    int rank = -1;
    if (range == "*/*") {
      rank = 0;
    } else if (range.size() == type.size() + 2 && range.ends_with("/*") &&
               base::IEquals(range.substr(0, type.size()), type)) {
      rank = 1;
    } else if (base::IEquals(range, media_type)) {
      rank = 2;
    }
    // The most specific range decides; among equally specific ones the highest weight.
    if (rank > best_rank || (rank == best_rank && rank >= 0 && q > best)) {
      best_rank = rank;
      best = q;
    }
  }
  return best_rank < 0 ? 0 : best;
}

bool WantsExposition(std::optional<std::string_view> accept) {
  if (!accept) return false;
  const double text = std::max(AcceptQuality(accept, "text/plain"),
                               AcceptQuality(accept, "application/openmetrics-text"));
  return text > 0 && text > AcceptQuality(accept, "text/html");
}

RequestMetrics::RequestMetrics() : registry_(std::make_unique<prometheus::Registry>()) {
  // The slot is -code - 1, so -1, -2 and -3 fill 0, 1 and 2. The registry must exist by now,
  // because MakeRoute registers in it.
  unrouted_[-kRouteUnmatched - 1] = MakeRoute("unmatched", kKnownMethods);
  unrouted_[-kRouteStaticFile - 1] = MakeRoute("static file", {"GET", "HEAD"});
  unrouted_[-kRoutePreflight - 1] = MakeRoute("preflight", {"OPTIONS"});
}

// Defined here because destroying the unique_ptr needs the full Registry type, which the header
// only declares.
RequestMetrics::~RequestMetrics() = default;

// Registering a name again returns the existing family, so every call adds to the same two. A
// route with GET and HEAD gets 2 * 5 = 10 counters and one histogram. The registry owns them; the
// Route only keeps pointers.
RequestMetrics::Route RequestMetrics::MakeRoute(std::string_view pattern,
                                                const std::vector<std::string>& methods) {
  auto& requests = prometheus::BuildCounter()
                       .Name("cubbyhold_http_requests_total")
                       .Help("HTTP requests answered, by route pattern, method and status class.")
                       .Register(*registry_);
  auto& durations =
      prometheus::BuildHistogram()
          .Name("cubbyhold_http_request_duration_seconds")
          .Help("Time from a request's first byte to the end of its answer, by route pattern.")
          .Register(*registry_);
  Route route;
  const std::string label(pattern);
  for (const std::string& method : methods) {
    Series series;
    for (size_t i = 0; i < kClasses.size(); ++i) {
      series.by_class[i] =
          &requests.Add({{"route", label}, {"method", method}, {"status_class", kClasses[i]}});
    }
    route.methods.emplace_back(method, series);
  }
  // Labelled by route alone, so routes with the same pattern but different methods share one
  // histogram.
  route.duration = &durations.Add({{"route", label}}, services::telemetry::LatencyBuckets());
  return route;
}

void RequestMetrics::AddRoutes(const std::vector<Router::Entry>& routes) {
  for (const Router::Entry& entry : routes) {
    std::vector<std::string> methods{std::string(entry.method)};
    // Router lets GET routes answer HEAD, so HEAD gets its own series here and is counted apart.
    if (entry.method == "GET") methods.emplace_back("HEAD");
    routes_.push_back(MakeRoute(entry.pattern, methods));
  }
}

void RequestMetrics::Observe(int route, std::string_view method, int status, double seconds) {
  Route* target = nullptr;
  if (route >= 0 && static_cast<size_t>(route) < routes_.size()) {
    target = &routes_[static_cast<size_t>(route)];
  } else if (route < 0 && -route <= static_cast<int>(unrouted_.size())) {
    target = &unrouted_[static_cast<size_t>(-route - 1)];
  } else {
    return;
  }
  // Timed before the status is checked, so a status outside 1xx to 5xx still enters the histogram
  // but no counter.
  target->duration->Observe(seconds);
  const int status_class = status / 100;
  if (status_class < 1 || status_class > 5) return;
  // The last method of an unrouted request's list is "other".
  Series* series = &target->methods.back().second;
  // A method that is not listed keeps the default above, so a name sent by a client never creates
  // a label.
  for (auto& [name, s] : target->methods) {
    if (name == method) {
      series = &s;
      break;
    }
  }
  series->by_class[static_cast<size_t>(status_class - 1)]->Increment();
}

std::string Exposition(const std::vector<prometheus::Registry*>& registries,
                       const ExpositionInputs& in) {
  using prometheus::MetricType;
  std::vector<prometheus::MetricFamily> families;
  for (prometheus::Registry* registry : registries) {
    for (auto& family : registry->Collect()) families.push_back(std::move(family));
  }
  auto add = [&families](std::string name, std::string help, MetricType type, double value) {
    families.push_back(Family(std::move(name), std::move(help), type, value));
  };
  auto number = [](int64_t v) { return static_cast<double>(v); };

  add("cubbyhold_http_open_connections", "HTTP connections open now.", MetricType::Gauge,
      number(in.open_connections));
  add("cubbyhold_db_pool_open_connections", "Database connections open, in use or idle.",
      MetricType::Gauge, number(in.db.open));
  add("cubbyhold_db_pool_in_use_connections", "Database connections lent out now.",
      MetricType::Gauge, number(in.db.in_use));
  add("cubbyhold_db_pool_idle_connections", "Database connections kept idle.", MetricType::Gauge,
      number(in.db.idle));
  add("cubbyhold_db_pool_max_open_connections", "The pool's limit of open connections.",
      MetricType::Gauge, number(in.db.max_open));
  add("cubbyhold_workers_queue_length", "CPU-bound tasks waiting for a worker thread.",
      MetricType::Gauge, number(in.worker_queue));
  add("cubbyhold_workers_busy", "Worker threads running a task now.", MetricType::Gauge,
      number(in.busy_workers));

  const ProcessTimes times = ReadProcessTimes();
  add("process_cpu_seconds_total", "Total user and system CPU time spent in seconds.",
      MetricType::Counter, times.cpu_seconds);
  add("process_resident_memory_bytes", "Resident memory size in bytes.", MetricType::Gauge,
      number(ResidentBytes()));
  add("process_open_fds", "Number of open file descriptors.", MetricType::Gauge,
      number(OpenDescriptors()));
  rlimit limit{};
  // An unlimited or unreadable limit is left out of the output.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    add("process_max_fds", "Maximum number of open file descriptors.", MetricType::Gauge,
        static_cast<double>(limit.rlim_cur));
  }
  // The offset from boot is added to the boot time: 1000000 and 250.5 give 1000250.5.
  add("process_start_time_seconds", "Start time of the process since unix epoch in seconds.",
      MetricType::Gauge, BootTime() + times.started_after_boot_seconds);

  // The facts are in the labels and the value stays 1. Built by hand because Family sets no
  // labels.
  prometheus::ClientMetric build;
  build.label = {{"commit", CUBBYHOLD_COMMIT}, {"version", CUBBYHOLD_VERSION}};
  build.gauge.value = 1;
  families.push_back({"cubbyhold_build_info",
                      "The version and commit of the running build.",
                      MetricType::Gauge,
                      {std::move(build)}});

  std::ostringstream out;
  prometheus::TextSerializer().Serialize(out, families);
  return out.str();
}

}  // namespace cubbyhold::server
