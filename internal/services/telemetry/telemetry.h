#pragma once

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <chrono>
#include <string_view>

// The process's Prometheus instruments. The registry of long-lived components owns the one
// set and hands each instrument to the component that feeds it; the metrics page serializes
// the registry. Every instrument is safe to update from any thread.
namespace cubbyhold::services::telemetry {

class Instruments {
 public:
  Instruments();
  Instruments(const Instruments&) = delete;
  Instruments& operator=(const Instruments&) = delete;

  prometheus::Registry& Registry() { return registry_; }

  // The time a caller waited for a pooled database connection.
  prometheus::Histogram& PoolWait() { return pool_wait_; }
  // The time one statement took on its connection, waiting for the pool not included.
  prometheus::Histogram& StatementDuration() { return statement_; }
  // The time the codec took to decode, scale and store one photograph.
  prometheus::Histogram& PhotoProcessing() { return photo_; }
  // The operator's mail, by outcome.
  prometheus::Counter& MailsSent() { return mails_sent_; }
  prometheus::Counter& MailsFailed() { return mails_failed_; }
  // Reminder delivery attempts, by channel ("mail", "webhook") and outcome ("sent",
  // "failed"), apart from the operator's mail: a reminder that fails to go out is a
  // delivery's outcome, not the operator's mail failing. A failed attempt is retried until its
  // last one.
  prometheus::Counter& ReminderDeliveries(std::string_view channel, std::string_view outcome);
  // Occurrences due and not yet delivered (pending, now or for a retry), as the last check saw.
  prometheus::Gauge& ReminderBacklog() { return reminder_backlog_; }

 private:
  prometheus::Registry registry_;
  prometheus::Histogram& pool_wait_;
  prometheus::Histogram& statement_;
  prometheus::Histogram& photo_;
  prometheus::Family<prometheus::Counter>& mails_;
  prometheus::Counter& mails_sent_;
  prometheus::Counter& mails_failed_;
  prometheus::Family<prometheus::Counter>& reminder_deliveries_;
  prometheus::Gauge& reminder_backlog_;
};

// Bucket bounds in seconds, from a tenth of a millisecond to ten seconds.
const prometheus::Histogram::BucketBoundaries& LatencyBuckets();

// Seconds since an earlier steady-clock reading.
double SecondsSince(std::chrono::steady_clock::time_point start);

// Observes the seconds since start on a histogram a component may have been given; a component
// built without one (the admin tool's, a test's) measures nothing.
inline void ObserveSince(prometheus::Histogram* histogram,
                         std::chrono::steady_clock::time_point start) {
  if (histogram != nullptr) histogram->Observe(SecondsSince(start));
}

}  // namespace cubbyhold::services::telemetry
