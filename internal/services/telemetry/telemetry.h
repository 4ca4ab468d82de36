#pragma once

#include <prometheus/counter.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

// The process's Prometheus instruments. The lower layers feed them where the work happens;
// the metrics page serializes the registry. Everything here is created once, at first use, and
// is safe to update from any thread.
namespace cubbyhold::services::telemetry {

prometheus::Registry& Registry();

// Bucket bounds in seconds, from a tenth of a millisecond to ten seconds.
const prometheus::Histogram::BucketBoundaries& LatencyBuckets();

// The time a caller waited for a pooled database connection.
prometheus::Histogram& PoolWait();
// The time one statement took on its connection, waiting for the pool not included.
prometheus::Histogram& StatementDuration();
// The time the codec took to decode, scale and store one photograph.
prometheus::Histogram& PhotoProcessing();
prometheus::Counter& MailsSent();
prometheus::Counter& MailsFailed();

// Seconds since an earlier steady-clock reading.
double SecondsSince(std::chrono::steady_clock::time_point start);

}  // namespace cubbyhold::services::telemetry
