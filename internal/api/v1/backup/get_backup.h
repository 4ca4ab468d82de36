#pragma once

#include <chrono>
#include <memory>

#include "internal/api/frame.h"
#include "internal/api/v1/backup/interfaces.h"
#include "internal/api/v1/backup/limits.h"
#include "internal/helpers/time_text.h"

namespace cubbyhold::api::v1::backup {

// Seconds a client refused for lack of a place is asked to wait before it tries again.
inline constexpr const char* kRetryAfter = "30";

// The backup archive, streamed while it is made: memory stays flat however many photographs
// there are, and a slow client slows the backup instead of filling a buffer. At most
// limits.most_at_once run at once (another is refused 503 with Retry-After); one that runs
// past the deadline, or whose client reads it slower than the floor, is dropped, and with it
// its snapshot.
template <BackupService S>
http::Handler GetBackupHandler(S& backups, Limits limits) {
  auto gate = std::make_shared<Gate>(limits.most_at_once);
  return [&backups, gate, limits](http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    auto place = gate->Enter();
    if (!place) {
      c.SetHeader("Retry-After", kRetryAfter);
      co_return HttpError{503, "too many backups at once; try again later"};
    }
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
    auto running = std::make_shared<Gate::Place>(std::move(*place));
    c.producer = [&backups, held, running,
                  limits](http::ChunkWriter& write) -> boost::asio::awaitable<bool> {
      Pace pace(limits, Clock::now());
      std::size_t taken = 0;
      services::backup::Sink sink =
          [&](std::string_view piece) -> boost::asio::awaitable<base::Result<void>> {
        if (auto in_time = pace.Check(taken, Clock::now()); !in_time) co_return in_time;
        if (!co_await write(piece)) co_return base::MakeError("the client went away");
        taken += piece.size();
        co_return base::Result<void>{};
      };
      auto written = co_await backups.Write(std::move(*held), sink);
      co_return written.ok();
    };
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::backup
