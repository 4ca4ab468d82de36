/*
 * Creates the process's metrics in one constructor, registering each in registry_ and keeping the
 * reference that comes back, so most updates need no look-up. Reminder deliveries are the
 * exception: their labels arrive with the call, so the family is kept instead. The histograms
 * share LatencyBuckets, whose bounds are in seconds, the unit SecondsSince returns.
 */
#include "internal/services/telemetry/telemetry.h"

#include <string>

namespace cubbyhold::services::telemetry {

namespace {

// The empty label set makes the family's single histogram. The registry owns it, so the reference
// is good only while the registry lives.
prometheus::Histogram& Latency(prometheus::Registry& registry, const std::string& name,
                               const std::string& help) {
  return prometheus::BuildHistogram().Name(name).Help(help).Register(registry).Add(
      {}, LatencyBuckets());
}

}  // namespace

// Members are built in declaration order, so registry_ must stay declared before the references,
// and mails_ before its two counters. Adding both mail outcomes here exports them as 0 before the
// first mail.
Instruments::Instruments()
    : pool_wait_(Latency(registry_, "cubbyhold_db_pool_wait_seconds",
                         "Time spent waiting for a pooled database connection.")),
      statement_(Latency(registry_, "cubbyhold_db_statement_duration_seconds",
                         "Time one database statement took on its connection.")),
      photo_(Latency(registry_, "cubbyhold_photo_processing_seconds",
                     "Time taken to decode, scale and store one photograph.")),
      mails_(prometheus::BuildCounter()
                 .Name("cubbyhold_mails_total")
                 .Help("Mails handed to the SMTP server, by outcome.")
                 .Register(registry_)),
      mails_sent_(mails_.Add({{"outcome", "sent"}})),
      mails_failed_(mails_.Add({{"outcome", "failed"}})),
      reminder_deliveries_(prometheus::BuildCounter()
                               .Name("cubbyhold_reminder_deliveries_total")
                               .Help("Reminder deliveries attempted, by channel and outcome.")
                               .Register(registry_)),
      reminder_backlog_(prometheus::BuildGauge()
                            .Name("cubbyhold_reminder_backlog")
                            .Help("Reminder occurrences due and not yet delivered.")
                            .Register(registry_)
                            .Add({})) {}

prometheus::Counter& Instruments::ReminderDeliveries(std::string_view channel,
                                                     std::string_view outcome) {
  // Family::Add is safe from any thread and returns the one counter of a label set.
  return reminder_deliveries_.Add(
      {{"channel", std::string(channel)}, {"outcome", std::string(outcome)}});
}

const prometheus::Histogram::BucketBoundaries& LatencyBuckets() {
  // Each bound is an inclusive upper limit and they must ascend: 0.003 falls under 0.005, and 12
  // only under the implicit +Inf.
  static const prometheus::Histogram::BucketBoundaries bounds{
      0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
      0.05,   0.1,     0.25,   0.5,   1,      2.5,   5,    10};
  return bounds;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace cubbyhold::services::telemetry
