// Cubbyhold: the household inventory service.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "internal/helpers/logger.h"
#include "internal/server/server.h"
#include "internal/server/shutdown.h"
#include "internal/service_provider/service_provider.h"
#include "internal/services/codec/codec.h"
#include "internal/services/env/env.h"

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
  // Uploads cut short by the end of an earlier process leave hidden partial files behind.
  if (auto swept = registry.FileRepository().RemoveAbandonedUploads(); !swept) {
    Fatal(swept.error().message);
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

  // A stop signal lets the requests in flight finish; then the server, the registry and with it
  // the database pool are closed, in this order, and the process exits 0.
  cubbyhold::server::StopOnSignal(io, **server, std::chrono::seconds(10));

  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& t : pool) t.join();
  server->reset();
  provider.reset();
  return 0;
}
