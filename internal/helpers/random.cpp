#include "internal/helpers/random.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <string_view>

namespace cubbyhold::helpers {

namespace {

constexpr std::string_view kAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
static_assert(kAlphabet.size() == 62);

// The largest multiple of 62 that fits in a byte: bytes at or above it are drawn again, so
// every character is exactly equally likely.
constexpr unsigned kLimit = 256 / kAlphabet.size() * kAlphabet.size();

}  // namespace

base::Result<std::string> GenerateRandomString(std::size_t n) {
  std::string out;
  out.reserve(n);
  std::array<unsigned char, 64> bytes;
  while (out.size() < n) {
    // The kernel's generator keeps no state in the process, so any thread may call it; a
    // request this small is never cut short once the generator is seeded.
    ssize_t got = getrandom(bytes.data(), bytes.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(bytes.size())) {
      return base::MakeError("random: the system's random generator failed");
    }
    for (unsigned char b : bytes) {
      if (b >= kLimit) continue;
      out.push_back(kAlphabet[b % kAlphabet.size()]);
      if (out.size() == n) break;
    }
  }
  return out;
}

}  // namespace cubbyhold::helpers
