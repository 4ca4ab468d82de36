#include "internal/services/photographs/photographs.h"

namespace cubbyhold::services::photographs {

namespace {

// Whole mebibytes as "N MiB", anything else in bytes.
std::string Size(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

base::Error OverBudget(const Budget& budget) {
  return base::Error{"upload: the photographs of one upload may take at most " + Size(budget.limit),
                     base::ErrorKind::kLimit,
                     {}};
}

}  // namespace cubbyhold::services::photographs
