/*
 * Registers the delivery counters and the backlog gauge together on first use, and hands out
 * references to them through the one static object in Get.
 */
#include "internal/services/telemetry/reminders.h"

#include <string>

#include "internal/services/telemetry/telemetry.h"

namespace cubbyhold::services::telemetry {

namespace {

struct ReminderInstruments {
  ReminderInstruments()
      : deliveries(prometheus::BuildCounter()
                       .Name("cubbyhold_reminder_deliveries_total")
                       .Help("Reminder deliveries attempted, by channel and outcome.")
                       .Register(Registry())),
        backlog(prometheus::BuildGauge()
                    .Name("cubbyhold_reminder_backlog")
                    .Help("Reminder occurrences due and not yet delivered.")
                    .Register(Registry())
                    .Add({})) {}

  // Counters differ by label set, so the family is kept and searched at each call; the gauge has
  // no labels and is resolved once.
  prometheus::Family<prometheus::Counter>& deliveries;
  prometheus::Gauge& backlog;
};

ReminderInstruments& Get() {
  // Initialised once, even when several threads make the first call together.
  static ReminderInstruments instruments;
  return instruments;
}

}  // namespace

prometheus::Counter& ReminderDeliveries(std::string_view channel, std::string_view outcome) {
  // Family::Add is safe from any thread and returns the one counter of a label set.
  return Get().deliveries.Add(
      {{"channel", std::string(channel)}, {"outcome", std::string(outcome)}});
}

prometheus::Gauge& ReminderBacklog() { return Get().backlog; }

}  // namespace cubbyhold::services::telemetry
