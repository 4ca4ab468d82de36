/*
 * Builds a backup's limits, admits it through Gate and judges its speed through Pace. A Place from
 * Enter gives its count back when destroyed, while Check moves its window on only after a full one
 * has passed at the required rate.
 */
#include "internal/api/v1/backup/limits.h"

#include <string>

namespace cubbyhold::api::v1::backup {

Limits LimitsFor(int64_t deadline_seconds) {
  Limits limits;
  if (deadline_seconds > 0) limits.deadline = std::chrono::seconds(deadline_seconds);
  return limits;
}

std::optional<Gate::Place> Gate::Enter() {
  int running = running_.load(std::memory_order_acquire);
  // A failed exchange reloads running, so the limit is tested against the fresh count and two
  // callers cannot both take the last place.
  do {
    if (running >= most_) return std::nullopt;
  } while (!running_.compare_exchange_weak(running, running + 1, std::memory_order_acq_rel));
  return Place(running_);
}

base::Result<void> Pace::Check(std::size_t taken, Clock::time_point now) {
  if (now - started_ >= limits_.deadline) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits_.deadline);
    return base::MakeError("the backup took longer than " + std::to_string(seconds.count()) + " s");
  }
  const Clock::duration elapsed = now - window_start_;
  if (elapsed < limits_.window) return {};
  // A window that a slow piece stretched asks for proportionally more.
  const double wanted = static_cast<double>(limits_.floor_bytes) *
                        std::chrono::duration<double>(elapsed).count() /
                        std::chrono::duration<double>(limits_.window).count();
  // With the defaults, 45 s elapsed asks for 3 MiB.
  if (static_cast<double>(taken - window_taken_) < wanted) {
    return base::MakeError("the client read the backup too slowly");
  }
  window_start_ = now;
  window_taken_ = taken;
  return {};
}

}  // namespace cubbyhold::api::v1::backup
