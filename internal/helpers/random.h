#pragma once

#include <cstddef>
#include <string>

#include "internal/base/result.h"

namespace cubbyhold::helpers {

// n characters drawn uniformly and independently from the 62 ASCII letters and digits, taken
// from the operating system's cryptographic generator, so names made from it cannot be
// guessed. Safe to call from any thread. Fails only when the generator itself fails.
base::Result<std::string> GenerateRandomString(std::size_t n);

}  // namespace cubbyhold::helpers
