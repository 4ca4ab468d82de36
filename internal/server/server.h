#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <string>

#include "internal/http/context.h"
#include "internal/middleware/timezone/timezone.h"
#include "internal/models/result.h"
#include "internal/server/body_budget.h"
#include "internal/server/cors.h"
#include "internal/server/metrics.h"
#include "internal/server/router.h"
#include "internal/server/service_provider.h"
#include "internal/server/static_files.h"

namespace cubbyhold::server {

// Limits of the HTTP reader.
struct ServerConfig {
  std::string AppName = "Cubbyhold";
  std::size_t BodyLimit = 4 * 1024 * 1024;
  std::size_t HeaderLimit = 4096;  // request line and header fields together
  std::chrono::seconds IdleTimeout{75};
  std::chrono::seconds ReadTimeout{30};   // from the first byte of a request to its last
  std::chrono::seconds WriteTimeout{30};  // a client reading nothing of a response this long goes
  std::size_t BodiesHeldLimit = 256 * 1024 * 1024;  // all connections' request bodies together
  std::string PublicRoot = "../../web/public";
};

using ErrorHandler = std::function<boost::asio::awaitable<void>(http::Context&, http::HttpError)>;

class Server {
 public:
  Server(ServiceProvider& provider, ServerConfig config, std::function<DbStats()> db_stats);

  // Binds ":" + port on every IPv4 address and starts accepting on the io_context.
  models::Result<void> Listen(boost::asio::io_context& io, const std::string& port);

  // Runs one request through the middleware chain and the routes; the response is left in c.
  boost::asio::awaitable<void> Handle(http::Context& c);
  // Decides from the request's head alone (c has no body yet) whether the chain refuses it
  // whatever its body: a token failure, no route, a wrong method. The refusal is then left in
  // c exactly as Handle would have made it, and the body need not be read at all.
  boost::asio::awaitable<bool> RefusesUnread(http::Context& c);

  // The metrics page (HTML, or JSON when Accept is exactly "application/json").
  http::HandlerResult ServeMetrics(http::Context& c);

  Router& api() { return routes_; }
  Metrics& metrics() { return metrics_; }
  const ServerConfig& config() const { return config_; }
  const ErrorHandler& error_handler() const { return error_handler_; }
  BodyBudget& body_budget() { return body_budget_; }

 private:
  boost::asio::awaitable<http::HandlerResult> Guarded(http::Context& c);
  // The token layer and the router, which look at the head of a request only: its handler, or
  // why it is refused.
  http::HandlerResult Admit(http::Context& c, const http::Handler*& handler) const;
  http::HandlerResult VerifyToken(http::Context& c) const;

  ServerConfig config_;
  StaticFiles static_files_;
  CORS cors_;
  middleware::timezone::Layer timezone_;
  Router routes_;
  Metrics metrics_;
  std::function<DbStats()> db_stats_;
  ErrorHandler error_handler_;
  std::string jwt_key_;
  BodyBudget body_budget_;
};

ServerConfig getServerConfig(ServiceProvider& provider);
CORSConfig getCORSConfig(ServiceProvider& provider);
ErrorHandler getErrorHandler(ServiceProvider& provider);

// Assembles the server from the registry; it is ready to listen.
models::Result<std::unique_ptr<Server>> Init(ServiceProvider& provider,
                                             std::function<DbStats()> db_stats = {});

}  // namespace cubbyhold::server
