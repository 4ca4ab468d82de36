#pragma once

#include <chrono>

namespace date {
class time_zone;
}

namespace cubbyhold::models {

// An instant together with the zone its wall clock is shown in. The database delivers a fixed
// offset; ApplyLocation replaces it with an IANA zone when the caller asks for one.
struct Timestamp {
  std::chrono::sys_time<std::chrono::microseconds> instant{};
  std::chrono::seconds offset{0};  // used when zone is null
  const date::time_zone* zone = nullptr;
};

}  // namespace cubbyhold::models
