#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "internal/services/db/db.h"
#include "internal/services/reminders/sender.h"
#include "internal/services/telemetry/telemetry.h"

namespace cubbyhold::service_provider {

// Sends the reminders that fall due: every period it records the occurrences due for each
// user's channels (the database's unique key keeps them once, whichever instance comes first),
// then senders claim one user's channel at a time with FOR UPDATE SKIP LOCKED, send its digest
// and record the outcome before they let go. Any number of instances share the work; a killed
// one loses its locks with its connections.
class ReminderScheduler {
 public:
  struct Options {
    std::chrono::seconds period{30};  // between checks
  };
  // The instruments outlive the scheduler: its checks end (Joined) before they go.
  ReminderScheduler(std::shared_ptr<services::db::Pool> pool, services::reminders::Sender sender,
                    Options options, services::telemetry::Instruments& telemetry);
  ~ReminderScheduler();

  // Begins the checks on a strand of the executor; the first runs at once.
  void Start(boost::asio::any_io_executor executor);
  // Claims nothing more and ends the wait between checks. A digest being sent may finish (and is
  // recorded) within a few seconds; after that it is abandoned, and its transaction, never
  // committed, leaves it to the next check of any instance.
  void Stop();
  // Ends once the checks have: after Stop, within the few seconds a send in flight is given.
  boost::asio::awaitable<void> Joined();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace cubbyhold::service_provider
