#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/server/access_log.h"
#include "internal/server/body_budget.h"
#include "internal/server/chain.h"
#include "internal/server/cors.h"
#include "internal/server/health.h"
#include "internal/server/metrics.h"
#include "internal/server/prometheus.h"
#include "internal/server/registry.h"
#include "internal/server/router.h"
#include "internal/server/shutdown.h"

namespace cubbyhold::server {

// Limits of the HTTP reader.
struct ServerConfig {
  std::size_t BodyLimit = 4 * 1024 * 1024;
  std::size_t HeaderLimit = 4096;  // request line and header fields together
  std::chrono::seconds IdleTimeout{75};
  std::chrono::seconds ReadTimeout{30};   // from the first byte of a request to its last
  std::chrono::seconds WriteTimeout{30};  // a client reading nothing of a response this long goes
  std::size_t BodiesHeldLimit = 256 * 1024 * 1024;  // all connections' request bodies together
  std::string PublicRoot;                           // the registry's
};

// The server as start-up assembles it: the middleware chain, the counters, the connections
// and the listening sockets. The sessions of its connections read what they need from here.
class Server {
 public:
  Server(Registry& provider, ServerConfig config);

  // Binds ":" + port on every IPv4 address and starts accepting on the io_context.
  base::Result<void> Listen(boost::asio::io_context& io, const std::string& port);

  // Closes the listening sockets: new connections are refused from then on.
  void StopListening();

  Chain& chain() { return chain_; }
  Router& api() { return chain_.routes(); }
  Metrics& metrics() { return metrics_; }
  RequestMetrics& request_metrics() { return request_metrics_; }
  Connections& connections() { return connections_; }
  AccessLog* access_log() const { return access_log_.get(); }
  void set_access_log(std::unique_ptr<AccessLog> log) { access_log_ = std::move(log); }
  const ServerConfig& config() const { return config_; }
  BodyBudget& body_budget() { return body_budget_; }

 private:
  ServerConfig config_;
  Chain chain_;
  Metrics metrics_;
  RequestMetrics request_metrics_;
  Connections connections_;
  std::unique_ptr<AccessLog> access_log_;
  std::mutex acceptors_mutex_;
  std::vector<std::function<void()>> close_acceptors_;
  BodyBudget body_budget_;
};

ServerConfig getServerConfig(Registry& provider);
CORSConfig getCORSConfig(Registry& provider);
ErrorHandler getErrorHandler(Registry& provider);

// Assembles the server from the registry; it is ready to listen.
base::Result<std::unique_ptr<Server>> Init(Registry& provider,
                                           std::function<DbStats()> db_stats = {},
                                           DatabasePing db_ping = {});

}  // namespace cubbyhold::server
