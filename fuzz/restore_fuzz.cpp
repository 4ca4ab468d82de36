// Feeds arbitrary bytes, as an archive in memory, to the restore's first reading (members,
// manifest, rows and budgets; no database, nothing written). An archive it accepts must hold
// only what a restore may write, within the budgets, and read alike a second time.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/services/backup/members.h"
#include "internal/services/backup/reader.h"

namespace backup = cubbyhold::services::backup;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const backup::ArchiveSource source{{}, {reinterpret_cast<const char*>(data), size}};
  backup::ReadLimits limits;
  limits.text_bytes = 1 << 20;
  limits.photograph_bytes = 1 << 20;
  auto inspected = backup::Inspect(source, limits);
  if (!inspected) {
    if (inspected.error().message.empty()) std::abort();
    return 0;
  }
  int64_t text = 0;
  int64_t photographs = 0;
  int64_t counted = 0;
  for (const auto& m : inspected->members) {
    if (m.size < 0) std::abort();
    if (m.name.starts_with(backup::kPublicPrefix)) {
      const std::string_view file =
          std::string_view(m.name).substr(backup::kPhotographPrefix.size());
      if (!m.name.starts_with(backup::kPhotographPrefix) || file.empty() ||
          file.find('/') != std::string_view::npos || file == "." || file == "..") {
        std::abort();
      }
      photographs += m.size;
      ++counted;
    } else {
      text += m.size;
    }
  }
  if (text > limits.text_bytes || photographs > limits.photograph_bytes ||
      counted != inspected->photographs) {
    std::abort();
  }
  for (const auto& [member, rows] : inspected->rows) {
    if (!member.starts_with(backup::kTablesPrefix)) std::abort();
  }
  auto again = backup::Inspect(source, limits);
  if (!again || again->members.size() != inspected->members.size() ||
      again->rows != inspected->rows || again->bytes != inspected->bytes) {
    std::abort();
  }
  return 0;
}
