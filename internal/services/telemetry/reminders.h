#pragma once

#include <prometheus/counter.h>
#include <prometheus/gauge.h>

#include <string_view>

// The reminder sender's instruments, apart from the operator's mail counter: a reminder that
// fails to go out is a delivery's outcome, not the operator's mail failing.
namespace cubbyhold::services::telemetry {

// Delivery attempts, by channel ("mail", "webhook") and outcome ("sent", "failed"); a failed
// attempt is retried until its last one.
prometheus::Counter& ReminderDeliveries(std::string_view channel, std::string_view outcome);
// Occurrences due and not yet delivered (pending, now or for a retry), as the last check saw.
prometheus::Gauge& ReminderBacklog();

}  // namespace cubbyhold::services::telemetry
