// Cubbyhold: the household inventory service.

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
#include "internal/repositories/file.h"
#include "internal/server/server.h"
#include "internal/server/shutdown.h"
#include "internal/service_provider/service_provider.h"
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

  auto env = cubbyhold::services::env::Init(argc, argv);
  if (!env) Fatal(env.error().message);
  if (auto codec = cubbyhold::services::codec::Init(); !codec) Fatal(codec.error().message);

  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  boost::asio::io_context io(static_cast<int>(threads));

  // Start-up runs before serving: the provider pings the database without a deadline.
  std::optional<cubbyhold::base::Result<std::unique_ptr<ServiceProvider>>> provider;
  auto start = [&]() -> boost::asio::awaitable<void> {
    provider.emplace(
        co_await cubbyhold::service_provider::Init(io.get_executor(), std::move(*env)));
  };
  boost::asio::co_spawn(io, start, boost::asio::detached);
  while (!provider) io.run_one();
  io.restart();
  if (!*provider) Fatal(provider->error().message);

  auto& registry = ***provider;
  // Uploads cut short by the end of an earlier process leave hidden files behind: those whose
  // rows committed take their names, the others go.
  std::optional<cubbyhold::base::Result<cubbyhold::repositories::SettledUploads>> settled;
  auto settle = [&]() -> boost::asio::awaitable<void> {
    settled.emplace(co_await cubbyhold::repositories::SettleAbandonedUploads(
        registry.FileRepository(), registry.Pool()));
  };
  boost::asio::co_spawn(io, settle, boost::asio::detached);
  while (!settled) io.run_one();
  io.restart();
  if (!*settled) Fatal(settled->error().message);
  if (const auto& named = (*settled)->named; !named.empty()) {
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

  // A stop signal lets the requests in flight finish; uploads still running after the grace
  // period get no further photographs made. The reminder sender claims nothing more from the
  // signal on, and its send in flight ends (sent and recorded, or abandoned and rolled back)
  // before the io_context stops.
  namespace workers = cubbyhold::services::workers;
  auto& reminders = registry.ReminderScheduler();
  reminders.Start(io.get_executor());
  cubbyhold::server::StopOnSignal(
      io, **server, std::chrono::seconds(10), [] { workers::Photographs().Stop(); },
      {[&reminders] { reminders.Stop(); }, [&reminders] { return reminders.Joined(); }});

  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& t : pool) t.join();
  // The worker lanes end first: a task finishing later would resume a coroutine whose frame,
  // server or pool is being destroyed. Then the server, the registry and with it the database
  // pool are closed, in this order, and the process exits 0.
  workers::Photographs().Stop();
  workers::Photographs().Join();
  workers::Passwords().Join();
  server->reset();
  provider.reset();
  return 0;
}
