#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <string>

#include "internal/http/context.h"
#include "internal/middleware/timezone/timezone.h"
#include "internal/models/result.h"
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
  std::chrono::seconds ReadTimeout{30};  // from the first byte of a request to its last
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

  // The metrics page (HTML, or JSON when Accept is exactly "application/json").
  http::HandlerResult ServeMetrics(http::Context& c);

  Router& api() { return routes_; }
  Metrics& metrics() { return metrics_; }
  const ServerConfig& config() const { return config_; }
  const ErrorHandler& error_handler() const { return error_handler_; }

 private:
  boost::asio::awaitable<http::HandlerResult> Guarded(http::Context& c);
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
};

ServerConfig getServerConfig();
CORSConfig getCORSConfig(ServiceProvider& provider);
ErrorHandler getErrorHandler(ServiceProvider& provider);

// Assembles the server from the registry; it is ready to listen.
models::Result<std::unique_ptr<Server>> Init(ServiceProvider& provider,
                                             std::function<DbStats()> db_stats = {});

}  // namespace cubbyhold::server
