#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "internal/base/result.h"
#include "internal/http/context.h"
#include "internal/middleware/timezone/timezone.h"
#include "internal/server/access_log.h"
#include "internal/server/body_budget.h"
#include "internal/server/cors.h"
#include "internal/server/health.h"
#include "internal/server/metrics.h"
#include "internal/server/prometheus.h"
#include "internal/server/registry.h"
#include "internal/server/router.h"
#include "internal/server/shutdown.h"
#include "internal/server/static_files.h"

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

using ErrorHandler = std::function<boost::asio::awaitable<void>(http::Context&, http::HttpError)>;

// The token a connection's last request was admitted with. The check of a token depends on the
// clock only through the whole second, so the same token in the same second is admitted again
// without its signature and claims being worked out anew: a keep-alive client's requests
// mostly are. One per connection, whose requests use it one after the other.
struct TokenMemo {
  std::string token;
  int64_t second = 0;
  std::shared_ptr<boost::json::object> claims;  // null: nothing admitted yet
};

class Server {
 public:
  Server(Registry& provider, ServerConfig config, std::function<DbStats()> db_stats);

  // Binds ":" + port on every IPv4 address and starts accepting on the io_context.
  base::Result<void> Listen(boost::asio::io_context& io, const std::string& port);

  // Runs one request through the middleware chain and the routes; the response is left in c.
  boost::asio::awaitable<void> Handle(http::Context& c, TokenMemo& memo);
  // Decides from the request's head alone (c has no body yet) whether the chain refuses it
  // whatever its body: a token failure, no route, a wrong method. The refusal is then left in
  // c exactly as Handle would have made it, and the body need not be read at all.
  boost::asio::awaitable<bool> RefusesUnread(http::Context& c, TokenMemo& memo);

  // The metrics page (HTML, JSON when Accept is exactly "application/json", Prometheus's text
  // format when Accept ranks it above HTML).
  http::HandlerResult ServeMetrics(http::Context& c);

  // Closes the listening sockets: new connections are refused from then on.
  void StopListening();

  Router& api() { return routes_; }
  Metrics& metrics() { return metrics_; }
  RequestMetrics& request_metrics() { return request_metrics_; }
  Connections& connections() { return connections_; }
  AccessLog* access_log() const { return access_log_.get(); }
  void set_access_log(std::unique_ptr<AccessLog> log) { access_log_ = std::move(log); }
  const ServerConfig& config() const { return config_; }
  const ErrorHandler& error_handler() const { return error_handler_; }
  BodyBudget& body_budget() { return body_budget_; }

 private:
  boost::asio::awaitable<http::HandlerResult> Guarded(http::Context& c, TokenMemo& memo);
  // The token layer and the router, which look at the head of a request only: its handler, or
  // why it is refused.
  http::HandlerResult Admit(http::Context& c, const http::Handler*& handler, TokenMemo& memo) const;
  http::HandlerResult VerifyToken(http::Context& c, TokenMemo& memo) const;

  ServerConfig config_;
  StaticFiles static_files_;
  CORS cors_;
  middleware::timezone::Layer timezone_;
  Router routes_;
  Metrics metrics_;
  RequestMetrics request_metrics_;
  Connections connections_;
  std::unique_ptr<AccessLog> access_log_;
  std::mutex acceptors_mutex_;
  std::vector<std::function<void()>> close_acceptors_;
  std::function<DbStats()> db_stats_;
  services::workers::Lanes& lanes_;  // their queues for the metrics page
  ErrorHandler error_handler_;
  std::string jwt_key_;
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
