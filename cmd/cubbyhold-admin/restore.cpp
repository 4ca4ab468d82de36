/*
 * Loads an archive into the database and the public directory through the backup service, then
 * reports the totals. Progress and totals go to standard error and the listing to standard output,
 * so the listing can be piped on its own. A failed restore ends the process through Fail, before
 * any totals are printed.
 */
#include <iostream>

#include "cmd/cubbyhold-admin/commands.h"
#include "internal/helpers/run_to_end.h"
#include "internal/repositories/file.h"
#include "internal/services/backup/backup.h"

namespace cubbyhold::admin {

int Restore(Tool& tool, const std::vector<std::string>& args) {
  // The command's own name is args[0], so two words mean exactly one FILE.
  if (args.size() != 2) Fail("usage: cubbyhold-admin restore FILE");
  // Only a backup's writer runs work on the lane.
  services::workers::Workers lane(1);
  services::backup::Service service(tool.pool, tool.public_root, lane);
  // The photographs leave free what an upload needs.
  const repositories::FreeSpace keep;
  services::backup::RestoreOptions options;
  options.keep_free_bytes = keep.bytes;
  options.keep_free_percent = keep.percent;
  options.progress = [](std::string_view line) {
    std::cerr << "cubbyhold-admin: " << line << "\n";
  };
  // As check lists them.
  options.listing = [](std::string_view line) { std::cout << line << "\n"; };
  auto summary = helpers::RunToEnd(tool.io, service.Restore(args[1], std::move(options)));
  if (!summary) Fail("restore failed: " + summary.error().message + "; nothing was changed");
  int64_t rows = 0;
  for (const auto& [table, n] : summary->rows) rows += n;
  std::cerr << "cubbyhold-admin: restored " << rows << " rows and " << summary->photographs
            << " photograph files from " << args[1] << "\n";
  return 0;
}

}  // namespace cubbyhold::admin
