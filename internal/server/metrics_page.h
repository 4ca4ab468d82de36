#pragma once

#include <functional>

#include "internal/http/context.h"
#include "internal/server/metrics.h"
#include "internal/server/prometheus.h"

namespace cubbyhold::server {

class Registry;

// What the metrics page shows, besides the registry's lanes of CPU-bound work and the services'
// own instruments: the server's counters, its per-route instruments and the database pool's
// figures (none when db_stats is empty).
struct MetricsSources {
  const Metrics& metrics;
  RequestMetrics& request_metrics;
  std::function<DbStats()> db_stats;
};

// GET /metrics behind basic authentication: HTML, JSON when Accept is exactly
// "application/json", Prometheus's text format when Accept ranks it above HTML. The sources
// outlive the handler.
http::Handler MetricsHandler(Registry& provider, MetricsSources sources);

}  // namespace cubbyhold::server
