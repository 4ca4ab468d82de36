#pragma once

// How many finds run at once. A find keeps the database busy for a while (trigram matching
// over every title), so a burst of them would otherwise take the processors the short reads
// of everyone else need.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

namespace cubbyhold::api::v1::find {

// At most `running` at once; the next wait their turn in order of arrival, each for at most
// `wait`. Safe from any thread.
class Admission {
  struct State;
  struct Waiter;

 public:
  Admission(std::size_t running, std::chrono::steady_clock::duration wait);

  // Two per processor: a find spends part of its time on round trips and on this service's
  // side, not only on the database's processor. A burst waits a second at most.
  static Admission PerProcessor();

  // Held while one find runs; its end lets the next in.
  class Turn {
   public:
    Turn(Turn&& other) noexcept = default;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    ~Turn();

   private:
    friend class Admission;
    explicit Turn(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  // A turn, at once or after waiting; nullopt when the wait ran out first.
  boost::asio::awaitable<std::optional<Turn>> Enter();

 private:
  std::shared_ptr<State> state_;
};

}  // namespace cubbyhold::api::v1::find
