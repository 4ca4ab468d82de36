// Feeds arbitrary bytes to the configuration file reader: it must either return entries whose
// keys are non-empty or an error naming the source, never crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/base/parse_int.h"
#include "internal/services/env/dotenv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = cubbyhold::services::env::ParseDotenv(text, "fuzz.env");
  if (!parsed) {
    if (!parsed.error().message.starts_with("fuzz.env:")) std::abort();
    return 0;
  }
  for (const auto& entry : *parsed) {
    if (entry.key.empty()) std::abort();
    (void)cubbyhold::base::ParseInt(entry.value);
  }
  return 0;
}
