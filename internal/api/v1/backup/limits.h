#pragma once

// What one streamed backup may take of the service: a place among the few that run at once,
// a time limit for the whole archive, and a floor under the rate its client reads it at. A
// backup holds a snapshot open on the database for as long as it runs, so one whose client
// stalls or trickles is dropped rather than let it keep that snapshot for hours.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "internal/base/result.h"

namespace cubbyhold::api::v1::backup {

using Clock = std::chrono::steady_clock;

struct Limits {
  int most_at_once = 2;
  Clock::duration deadline = std::chrono::minutes(30);
  // Over every window of this length the client takes at least floor_bytes (2 MiB in 30 s,
  // about 68 KiB/s): slower than any link a backup is sensibly taken over, far faster than a
  // client that only reads enough to escape the write timeout.
  Clock::duration window = std::chrono::seconds(30);
  std::size_t floor_bytes = 2 << 20;
};

// The limits with the configured deadline: seconds, 0 for the default.
Limits LimitsFor(int64_t deadline_seconds);

// Counts the backups under way. Safe from any thread.
class Gate {
 public:
  explicit Gate(int most) : most_(most) {}

  // Held while one backup runs; its end frees the place.
  class Place {
   public:
    explicit Place(std::atomic<int>& running) : running_(&running) {}
    Place(Place&& other) noexcept : running_(std::exchange(other.running_, nullptr)) {}
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    Place& operator=(Place&&) = delete;
    ~Place() {
      if (running_ != nullptr) running_->fetch_sub(1, std::memory_order_acq_rel);
    }

   private:
    std::atomic<int>* running_;
  };

  // A place, or nullopt when most_at_once backups run already.
  std::optional<Place> Enter();

 private:
  const int most_;
  std::atomic<int> running_{0};
};

// Watches one backup's progress as its pieces go out.
class Pace {
 public:
  Pace(const Limits& limits, Clock::time_point started)
      : limits_(limits), started_(started), window_start_(started) {}

  // Before each piece, with the bytes the client has taken so far: a failure ends the backup.
  base::Result<void> Check(std::size_t taken, Clock::time_point now);

 private:
  Limits limits_;
  Clock::time_point started_;
  Clock::time_point window_start_;
  std::size_t window_taken_ = 0;
};

}  // namespace cubbyhold::api::v1::backup
