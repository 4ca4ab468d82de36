#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <utility>

namespace cubbyhold::server {

// The bytes of request bodies that all connections together may hold at once. A body is read
// only under a lease for its size, so many clients sending at the same time cannot grow the
// process beyond the budget.
class BodyBudget {
 public:
  explicit BodyBudget(std::size_t limit) : limit_(limit) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Gives its bytes back when it goes.
  class Lease {
   public:
    Lease(BodyBudget& budget, std::size_t bytes) : budget_(&budget), bytes_(bytes) {}
    Lease(Lease&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
      other.budget_ = nullptr;
    }
    Lease& operator=(Lease&& other) noexcept {
      std::swap(budget_, other.budget_);
      std::swap(bytes_, other.bytes_);
      return *this;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() {
      if (budget_) budget_->held_.fetch_sub(bytes_, std::memory_order_relaxed);
    }

   private:
    BodyBudget* budget_;
    std::size_t bytes_;
  };

  // A lease for the bytes, or nothing when the budget cannot hold them now.
  std::optional<Lease> Take(std::size_t bytes) {
    std::size_t held = held_.load(std::memory_order_relaxed);
    do {
      if (bytes > limit_ - held) return std::nullopt;
    } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return std::optional<Lease>(std::in_place, *this, bytes);
  }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> held_{0};
};

}  // namespace cubbyhold::server
