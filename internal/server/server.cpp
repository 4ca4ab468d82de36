/*
 * Assembles the server and accepts its connections. Init builds the Server from the registry,
 * opens the access log if one is configured and registers the routes; nothing listens until Listen
 * is called. Listen binds a port and starts a coroutine that accepts in a loop, handing each
 * connection to a session coroutine on a strand of its own. StopListening runs the closures Listen
 * left behind, which close the acceptors and so end the loops, while connections already accepted
 * carry on.
 */
#include "internal/server/server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "internal/base/parse_int.h"
#include "internal/helpers/logger.h"
#include "internal/server/docs.h"
#include "internal/server/metrics_page.h"
#include "internal/server/routes.h"
#include "internal/server/session.h"
#include "internal/server/spare_descriptor.h"
#include "internal/services/env/env.h"

namespace cubbyhold::server {

namespace asio = boost::asio;
using asio::ip::tcp;
using tcp_acceptor = asio::ip::tcp::acceptor;

namespace {

// Failures come back as an error code beside the result instead of an exception, so the loop can
// judge each one.
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// Without descriptors the accept loop rests this long between rounds of closing what waits.
constexpr auto kAcceptPause = std::chrono::milliseconds(50);
// With the 50 ms pause, about 20 rounds a second, this caps the closing at some 1280 connections a
// second.
constexpr int kMostClosedAtOnce = 64;

// Accept failures for lack of descriptors or memory: an immediate retry would fail the same.
bool OutOfResources(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == std::errc::too_many_files_open_in_system ||
         ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}

asio::awaitable<void> Accept(Server& server, asio::io_context& io,
                             std::shared_ptr<tcp_acceptor> acceptor) {
  SpareDescriptor spare;
  asio::steady_timer pause(acceptor->get_executor());
  bool exhausted = false;  // an episode of failures is logged once, when it begins
  for (;;) {
    auto [ec, socket] = co_await acceptor->async_accept(asio::make_strand(io), kUseTuple);
    // The second test catches a close during the pause below: the next accept then fails with
    // another code, but the acceptor is no longer open.
    if (ec && (ec == asio::error::operation_aborted || !acceptor->is_open())) co_return;
    if (ec && OutOfResources(ec)) {
      if (!exhausted) {
        helpers::LogLine("accept: " + ec.message() +
                         "; new connections are closed at once until resources are free");
      }
      exhausted = true;
      // Waiting connections would make every accept fail again at once: close them.
      spare.ClosePending(acceptor->native_handle(), kMostClosedAtOnce);
      pause.expires_after(kAcceptPause);
      co_await pause.async_wait(kUseTuple);
      continue;
    }
    // Other errors concern a single connection, such as a client gone before it was accepted. The
    // exhausted flag is left as it is, so an episode isn't logged twice.
    if (ec) continue;
    exhausted = false;
    socket.set_option(tcp::no_delay(true), ec);
    // Taken before the call, because its arguments may be evaluated in any order and one of them
    // moves the socket away.
    auto executor = socket.get_executor();
    asio::co_spawn(executor, ServeConnection(server, std::move(socket)), asio::detached);
  }
}

}  // namespace

// config_ is declared first in the class and so initialized first; the later members must read it
// and not the parameter, which has been moved from.
Server::Server(Registry& provider, ServerConfig config)
    : config_(std::move(config)),
      chain_(config_.PublicRoot, getCORSConfig(provider), getErrorHandler(provider),
             provider.EnvService().JWTSecretKey()),
      body_budget_(config_.BodiesHeldLimit) {}

base::Result<void> Server::Listen(asio::io_context& io, const std::string& port) {
  boost::system::error_code ec;
  auto number = base::ParseDecimalInt(port);
  // Port 0 passes and lets the system pick a free port; 65535 is the most the cast below can hold.
  if (!number || *number < 0 || *number > 65535) {
    return base::MakeError("listen tcp4: address " + port + ": invalid port");
  }
  // On a strand of its own, so that a stop can close it from any thread.
  auto strand = asio::make_strand(io);
  auto acceptor = std::make_shared<tcp_acceptor>(strand);
  tcp::endpoint endpoint(asio::ip::address_v4::any(), static_cast<unsigned short>(*number));
  acceptor->open(endpoint.protocol(), ec);
  // Each step runs only if those before it succeeded, so ec keeps the first failure. Address reuse
  // must be set before the bind to let a restarted server take its port again at once.
  if (!ec) acceptor->set_option(tcp_acceptor::reuse_address(true), ec);
  if (!ec) acceptor->bind(endpoint, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  // Connections left waiting for lack of descriptors are taken without blocking.
  if (!ec) acceptor->native_non_blocking(true, ec);
  if (ec) return base::MakeError("listen tcp4 :" + port + ": " + ec.message());
  {
    std::lock_guard lock(acceptors_mutex_);
    // The accept loop owns the acceptor and this holds it weakly, so a close posted after the loop
    // has ended does nothing.
    close_acceptors_.push_back([strand, weak = std::weak_ptr<tcp_acceptor>(acceptor)] {
      asio::post(strand, [weak] {
        if (auto a = weak.lock()) {
          boost::system::error_code ignored;
          a->close(ignored);
        }
      });
    });
  }
  asio::co_spawn(strand, Accept(*this, io, std::move(acceptor)), asio::detached);
  return {};
}

// Only posts the closes to their strands, so it can return before they have run. The list is
// emptied, which makes a second call harmless.
void Server::StopListening() {
  std::lock_guard lock(acceptors_mutex_);
  for (auto& close : close_acceptors_) close();
  close_acceptors_.clear();
}

ServerConfig getServerConfig(Registry& provider) {
  ServerConfig config;
  config.PublicRoot = provider.PublicRoot();
  // Zero or a negative value keeps the 30 second default.
  if (int64_t seconds = provider.EnvService().HTTPWriteTimeout(); seconds > 0) {
    config.WriteTimeout = std::chrono::seconds(seconds);
  }
  return config;
}

CORSConfig getCORSConfig(Registry& provider) {
  auto& env = provider.EnvService();
  return CORSConfig{env.CORSAllowOrigins(), env.CORSAllowMethods()};
}

base::Result<std::unique_ptr<Server>> Init(Registry& provider, std::function<DbStats()> db_stats,
                                           DatabasePing db_ping) {
  auto server = std::make_unique<Server>(provider, getServerConfig(provider));
  if (const std::string& where = provider.EnvService().AccessLog(); !where.empty()) {
    auto log = AccessLog::Open(where);
    if (!log) return log.error();
    server->set_access_log(std::move(*log));
  }
  Router& r = server->api();
  r.Get("/docs/*", [](http::Context& c) -> asio::awaitable<http::HandlerResult> {
    co_return ServeDocs(c, c.Param("*"));
  });
  r.Get("/metrics", MetricsHandler(provider, {server->metrics(), server->request_metrics(),
                                              std::move(db_stats)}));
  r.Get("/healthz", HealthHandler(std::move(db_ping)));
  registerHandlers(r, provider);
  // Comes after the last registration, so that the list includes the pages above as well as the
  // API routes.
  server->request_metrics().AddRoutes(r.Routes());
  return server;
}

}  // namespace cubbyhold::server
