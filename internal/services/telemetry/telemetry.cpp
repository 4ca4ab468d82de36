/*
 * Holds one set of Prometheus metrics for the process and hands out references to them. Every
 * metric accessor goes through Get(), so whichever is called first builds the registry and
 * registers all the metrics in it. Callers observe or increment through the reference, and reading
 * the registry shows the result.
 */
#include "internal/services/telemetry/telemetry.h"

namespace cubbyhold::services::telemetry {

namespace {

struct Instruments {
  Instruments()
      : pool_wait(prometheus::BuildHistogram()
                      .Name("cubbyhold_db_pool_wait_seconds")
                      .Help("Time spent waiting for a pooled database connection.")
                      .Register(registry)
                      .Add({}, LatencyBuckets())),
        statement(prometheus::BuildHistogram()
                      .Name("cubbyhold_db_statement_duration_seconds")
                      .Help("Time one database statement took on its connection.")
                      .Register(registry)
                      .Add({}, LatencyBuckets())),
        photo(prometheus::BuildHistogram()
                  .Name("cubbyhold_photo_processing_seconds")
                  .Help("Time taken to decode, scale and store one photograph.")
                  .Register(registry)
                  .Add({}, LatencyBuckets())),
        mails(prometheus::BuildCounter()
                  .Name("cubbyhold_mails_total")
                  .Help("Mails handed to the SMTP server, by outcome.")
                  .Register(registry)),
        mails_sent(mails.Add({{"outcome", "sent"}})),
        mails_failed(mails.Add({{"outcome", "failed"}})) {}

  // Must stay the first member: members are initialized in declaration order, and the others
  // register themselves here. For the same reason mails comes before the two counters added to it.
  prometheus::Registry registry;
  prometheus::Histogram& pool_wait;
  prometheus::Histogram& statement;
  prometheus::Histogram& photo;
  prometheus::Family<prometheus::Counter>& mails;
  prometheus::Counter& mails_sent;
  prometheus::Counter& mails_failed;
};

Instruments& Get() {
  static Instruments instruments;
  return instruments;
}

}  // namespace

prometheus::Registry& Registry() { return Get().registry; }

// The Instruments constructor calls this, so it must not call Get(), whose static is still being
// built at that moment.
const prometheus::Histogram::BucketBoundaries& LatencyBuckets() {
  // Upper bounds, in ascending order: 0.003 s counts towards 0.005, and anything above 10 falls
  // into the implicit infinite bucket.
  static const prometheus::Histogram::BucketBoundaries bounds{
      0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
      0.05,   0.1,     0.25,   0.5,   1,      2.5,   5,    10};
  return bounds;
}

prometheus::Histogram& PoolWait() { return Get().pool_wait; }
prometheus::Histogram& StatementDuration() { return Get().statement; }
prometheus::Histogram& PhotoProcessing() { return Get().photo; }
prometheus::Counter& MailsSent() { return Get().mails_sent; }
prometheus::Counter& MailsFailed() { return Get().mails_failed; }

// Keeps the fraction, so 250 ms gives 0.25.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace cubbyhold::services::telemetry
