/*
 * Writes one backup archive to a local file and reports on stderr. The arguments settle the target
 * name, the backup service takes a snapshot, and Write consumes that snapshot while pushing the
 * archive through a sink into a temporary file. Only after the data is flushed does a rename give
 * the archive its final name.
 */
#include "internal/services/backup/backup.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>

#include "cmd/cubbyhold-admin/commands.h"
#include "internal/helpers/run_to_end.h"
#include "internal/helpers/time_text.h"

namespace cubbyhold::admin {

namespace asio = boost::asio;
namespace backup = services::backup;
using base::MakeError;
using base::Result;

int Backup(Tool& tool, const std::vector<std::string>& args) {
  std::string output =
      "cubbyhold-backup-" + helpers::UtcDate(std::chrono::system_clock::now()) + ".tar.zst";
  for (std::size_t i = 1; i < args.size(); ++i) {
    // The flag needs a value after it: as the last argument it falls through to the usage message.
    if ((args[i] == "--output" || args[i] == "-output") && i + 1 < args.size()) {
      output = args[++i];
    } else if (args[i].starts_with("--output=")) {
      // The prefix is nine characters long, so "--output=a.tar.zst" leaves "a.tar.zst".
      output = args[i].substr(9);
    } else {
      Fail("usage: cubbyhold-admin backup [--output FILE]");
    }
  }

  // Written beside the target and renamed when complete, so the target is never a partial
  // archive. mkstemp makes it readable by its owner alone: it holds the password hashes.
  std::string partial = output + ".partial-XXXXXX";
  // mkstemp fills in the X's in place, so from here on partial holds the real name that abandon
  // and the rename use.
  const int fd = ::mkstemp(partial.data());
  if (fd < 0) Fail("cannot create " + partial + ": " + std::strerror(errno));
  auto abandon = [&](const std::string& text) {
    ::close(fd);
    ::unlink(partial.c_str());
    Fail("backup failed: " + text);
  };

  // The writer reads and compresses one block at a time: one thread is all it uses.
  services::workers::Workers lane(1);
  backup::Service service(tool.pool, tool.public_root, lane);
  backup::Sink sink = [fd](std::string_view bytes) -> asio::awaitable<Result<void>> {
    while (!bytes.empty()) {
      // write may take fewer bytes than asked: if 600 of 1000 go out, the loop comes round with
      // the remaining 400. An interrupted call is simply repeated.
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) co_return MakeError(std::string("writing the archive: ") + std::strerror(errno));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    co_return Result<void>{};
  };
  backup::Progress progress = [](std::string_view line) {
    std::cerr << "cubbyhold-admin: " << line << "\n";
  };

  auto snapshot = helpers::RunToEnd(tool.io, service.Begin());
  if (!snapshot) abandon(snapshot.error().message);
  auto summary = helpers::RunToEnd(tool.io, service.Write(std::move(*snapshot), sink, progress));
  if (!summary) abandon(summary.error().message);
  // Flushed before the rename, so that a crash cannot leave the final name on an archive whose
  // data never reached the disk.
  if (::fsync(fd) != 0) abandon(std::string("fsync: ") + std::strerror(errno));
  ::close(fd);
  // The descriptor is already closed here, so this failure cleans up by itself instead of calling
  // abandon, which would close it a second time.
  if (::rename(partial.c_str(), output.c_str()) != 0) {
    ::unlink(partial.c_str());
    Fail("backup failed: renaming to " + output + ": " + std::strerror(errno));
  }

  for (const auto& name : summary->left_out) {
    std::cerr << "cubbyhold-admin: photograph " << name
              << " has no file (deleted meanwhile); its row is left out\n";
  }
  int64_t rows = 0;
  for (const auto& [table, n] : summary->rows) rows += n;
  std::cerr << "cubbyhold-admin: backup written to " << output << " (" << rows << " rows, "
            << summary->photographs << " photograph files, " << summary->bytes << " bytes)\n";
  return 0;
}

}  // namespace cubbyhold::admin
