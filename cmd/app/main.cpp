// Cubbyhold: the household inventory service.

#include <malloc.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/helpers/logger.h"
#include "internal/helpers/run_to_end.h"
#include "internal/repositories/file.h"
#include "internal/server/server.h"
#include "internal/server/shutdown.h"
#include "internal/service_provider/service_provider.h"
#include "internal/service_provider/trash_emptier.h"
#include "internal/services/codec/codec.h"
#include "internal/services/env/env.h"
#include "internal/services/workers/workers.h"

namespace {

using cubbyhold::service_provider::ServiceProvider;

[[noreturn]] void Fatal(const std::string& text) {
  cubbyhold::helpers::LogLine(text);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  // A peer that closes its connection mid-answer must end that connection, not the process:
  // sendfile and plain writes on such a socket fail with EPIPE instead of raising SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  // Every wall-clock reading of the process is UTC: log lines, photograph names, "Local".
  setenv("TZ", "UTC", 1);
  tzset();

  // A photograph passes through buffers of several megabytes, allocated on whichever worker and
  // libvips thread runs it, and a list answer through records and text of hundreds of
  // kilobytes, on whichever I/O thread runs the request. By default the allocator raises its
  // mmap threshold after the first such buffer is freed and then keeps later ones in per-thread
  // arenas: resident memory climbed to about 200 MiB over repeated uploads, against about
  // 60 MiB with the threshold fixed. Fixed at 128 KiB rather than 1 MiB, the peak under 64
  // clients reading the largest subtree fell from about 220 to 195 MiB, at no cost in time.
  // What is below the threshold (the database's results in blocks of 2 KiB, the records and
  // text of most answers) was then spread over an arena per busy thread, each keeping what it
  // freed: with four arenas that peak fell from about 150 to 130 MiB with no change in rate
  // (with two, the rates fell by a tenth). With four arenas the threshold can be 512 KiB: the
  // tree's text (about 300 KiB) is then reused from the heap instead of being mapped and its
  // pages faulted in for every answer, which took an eighth of the process's time on the tree
  // (about 14 % more trees per second in alternated runs, the same peak).
  mallopt(M_ARENA_MAX, 4);
  mallopt(M_MMAP_THRESHOLD, 512 << 10);

  auto env = cubbyhold::services::env::Init(argc, argv);
  if (!env) Fatal(env.error().message);
  if (auto codec = cubbyhold::services::codec::Init(); !codec) Fatal(codec.error().message);

  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  boost::asio::io_context io(static_cast<int>(threads));

  // Start-up runs before serving: the provider pings the database without a deadline.
  auto provider = cubbyhold::helpers::RunToEnd(
      io, cubbyhold::service_provider::Init(io.get_executor(), std::move(*env)));
  if (!provider) Fatal(provider.error().message);

  auto& registry = **provider;
  // Uploads cut short by the end of an earlier process leave hidden files behind: those whose
  // rows committed take their names, the others go.
  auto settled = cubbyhold::helpers::RunToEnd(io, cubbyhold::repositories::SettleAbandonedUploads(
                                                      registry.FileRepository(), registry.Pool()));
  if (!settled) Fatal(settled.error().message);
  if (const auto& named = settled->named; !named.empty()) {
    cubbyhold::helpers::LogLine("start-up: " + std::to_string(named.size()) +
                                " files whose rows had committed took their names");
  }
  auto server = cubbyhold::server::Init(
      registry,
      [&registry] {
        auto s = registry.Pool().Stats();
        return cubbyhold::server::DbStats{s.open, s.in_use, s.idle, s.max_open};
      },
      [&registry] { return registry.Pool().Ping(); });
  if (!server) Fatal(server.error().message);
  if (auto listening = (*server)->Listen(io, registry.EnvService().AppPort()); !listening) {
    Fatal(listening.error().message);
  }

  // Old trash records go now and every hour after.
  boost::asio::co_spawn(
      io, cubbyhold::service_provider::EmptyExpiredTrash(registry, std::chrono::hours(1)),
      boost::asio::detached);

  // A stop signal lets the requests in flight finish; uploads still running after the grace
  // period get no further photographs made. The reminder sender claims nothing more from the
  // signal on, and its send in flight ends (sent and recorded, or abandoned and rolled back)
  // before the io_context stops.
  auto& lanes = registry.Lanes();
  auto& reminders = registry.ReminderScheduler();
  reminders.Start(io.get_executor());
  cubbyhold::server::StopOnSignal(
      io, **server, std::chrono::seconds(10), [&lanes] { lanes.photographs.Stop(); },
      {[&reminders] { reminders.Stop(); }, [&reminders] { return reminders.Joined(); }});

  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& t : pool) t.join();
  // The worker lanes end first: a task finishing later would resume a coroutine whose frame,
  // server or pool is being destroyed. Then the server, the registry and with it the database
  // pool are closed, in this order, and the process exits 0.
  lanes.photographs.Stop();
  lanes.photographs.Join();
  lanes.passwords.Join();
  server->reset();
  provider->reset();
  return 0;
}
