#pragma once

#include <chrono>
#include <memory>

#include "internal/api/frame.h"
#include "internal/api/v1/backup/interfaces.h"
#include "internal/helpers/time_text.h"

namespace cubbyhold::api::v1::backup {

// The backup archive, streamed while it is made: memory stays flat however many photographs
// there are, and a slow client slows the backup instead of filling a buffer.
template <BackupService S>
http::Handler GetBackupHandler(S& backups) {
  return [&backups](http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    // The snapshot, before any byte goes out, so that its failure is still a 500.
    auto snapshot = co_await backups.Begin();
    if (!snapshot) co_return ServerError(snapshot.error());
    // The headers; the body follows as the archive is written.
    c.status = 200;
    c.content_type = "application/zstd";
    c.SetHeader("Content-Disposition", "attachment; filename=\"cubbyhold-backup-" +
                                           helpers::UtcDate(std::chrono::system_clock::now()) +
                                           ".tar.zst\"");
    auto held = std::make_shared<services::backup::Snapshot>(std::move(*snapshot));
    c.producer = [&backups, held](http::ChunkWriter& write) -> boost::asio::awaitable<bool> {
      services::backup::Sink sink =
          [&write](std::string_view piece) -> boost::asio::awaitable<base::Result<void>> {
        if (!co_await write(piece)) co_return base::MakeError("the client went away");
        co_return base::Result<void>{};
      };
      auto written = co_await backups.Write(std::move(*held), sink);
      co_return written.ok();
    };
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::backup
