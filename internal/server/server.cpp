#include "internal/server/server.h"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <exception>

#include "internal/server/basic_auth.h"
#include "internal/server/docs.h"
#include "internal/server/routes.h"
#include "internal/services/auth/auth.h"
#include "internal/services/auth/jwt.h"
#include "internal/services/env/env.h"
#include "internal/services/telemetry/telemetry.h"
#include "internal/services/workers/workers.h"

namespace cubbyhold::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;
using tcp_acceptor = asio::ip::tcp::acceptor;

namespace {

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

bool IStartsWith(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The time limits of one connection, enforced by a watchdog that cancels the socket's pending
// operation when the deadline passes. Moving the deadline costs nothing; the watchdog re-arms
// itself lazily.
struct Deadline {
  explicit Deadline(tcp::socket& s) : socket(s), timer(s.get_executor()) {}

  void Set(std::chrono::steady_clock::duration d) {
    at = std::chrono::steady_clock::now() + d;
    // Only a deadline earlier than the armed one needs the watchdog to wake up now.
    if (at < armed) timer.cancel();
  }

  // Shares ownership so that a wake-up after the session ended touches nothing freed.
  static asio::awaitable<void> Watch(std::shared_ptr<Deadline> self) {
    while (!self->closed) {
      self->armed = self->at;
      self->timer.expires_at(self->at);
      co_await self->timer.async_wait(kUseTuple);
      if (self->closed) break;
      if (std::chrono::steady_clock::now() >= self->at) {
        self->expired = true;
        boost::system::error_code ignored;
        self->socket.cancel(ignored);
        self->at = std::chrono::steady_clock::time_point::max();
      }
    }
  }

  void Close() {
    closed = true;
    timer.cancel();
  }

  tcp::socket& socket;
  asio::steady_timer timer;
  std::chrono::steady_clock::time_point at = std::chrono::steady_clock::time_point::max();
  std::chrono::steady_clock::time_point armed = std::chrono::steady_clock::time_point::max();
  bool expired = false;
  bool closed = false;
};

// The status and text of a request the reader could not read.
http::HttpError ReadFailure(const boost::system::error_code& ec, bool timed_out) {
  if (timed_out) return {408, "Request Timeout"};
  if (ec == bhttp::error::body_limit) return {413, "Request Entity Too Large"};
  if (ec == bhttp::error::header_limit) return {431, "Request Header Fields Too Large"};
  return {400, ec.message()};
}

bhttp::response<bhttp::string_body> ToResponse(http::Context& c, unsigned version, bool head) {
  bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(c.status), version};
  for (auto& [name, value] : c.response_headers) res.set(name, value);
  if (!c.content_type.empty()) res.set(bhttp::field::content_type, c.content_type);
  const std::size_t size = c.body.size();
  res.body() = std::move(c.body);
  if (c.status == 204 || c.status == 304 || (c.status >= 100 && c.status < 200)) {
    res.body().clear();
  } else {
    res.content_length(size);
    if (head) res.body().clear();
  }
  return res;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server& server, tcp::socket socket)
      : server_(server),
        socket_(std::move(socket)),
        deadline_(std::make_shared<Deadline>(socket_)) {}

  asio::awaitable<void> Run() {
    server_.metrics().ConnectionOpened();
    if (server_.access_log() != nullptr) {
      boost::system::error_code ec;
      auto peer = socket_.remote_endpoint(ec);
      if (!ec) remote_ = peer.address().to_string() + ":" + std::to_string(peer.port());
    }
    const Connections::Id id =
        server_.connections().Add(socket_.get_executor(), [weak = weak_from_this()](bool force) {
          if (auto self = weak.lock()) self->Stop(force);
        });
    asio::co_spawn(socket_.get_executor(), Deadline::Watch(deadline_), asio::detached);
    co_await Serve();
    server_.connections().Remove(id);
    deadline_->Close();
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    server_.metrics().ConnectionClosed();
  }

 private:
  // Runs on the connection's executor. A connection waiting for its next request ends now; one
  // in the middle of a request answers it and then ends.
  void Stop(bool force) {
    stopping_ = true;
    if (idle_ || force) {
      boost::system::error_code ignored;
      socket_.cancel(ignored);
    }
  }

  asio::awaitable<void> Serve() {
    const ServerConfig& config = server_.config();
    beast::flat_buffer buffer;
    for (;;) {
      // An idle keep-alive connection waits for the first byte of its next request.
      if (buffer.size() == 0) {
        if (stopping_) co_return;
        deadline_->Set(config.IdleTimeout);
        idle_ = true;
        auto [ec, n] = co_await socket_.async_read_some(buffer.prepare(4096), kUseTuple);
        idle_ = false;
        if (ec || stopping_) co_return;
        buffer.commit(n);
      }
      deadline_->Set(config.ReadTimeout);
      const auto started = std::chrono::steady_clock::now();

      bhttp::request_parser<bhttp::string_body> parser;
      parser.header_limit(static_cast<std::uint32_t>(config.HeaderLimit));
      parser.body_limit(config.BodyLimit);
      auto [ec, header_bytes] =
          co_await bhttp::async_read_header(socket_, buffer, parser, kUseTuple);
      // The reader counts the request line apart from the fields; the limit covers both.
      if (!ec && header_bytes > config.HeaderLimit) ec = bhttp::error::header_limit;
      if (!ec && !parser.is_done()) {
        const auto& req = parser.get();
        if (beast::iequals(req[bhttp::field::expect], "100-continue")) {
          bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, req.version()};
          auto [wec, wn] = co_await bhttp::async_write(socket_, cont, kUseTuple);
          if (wec) co_return;
        }
        std::tie(ec, std::ignore) = co_await bhttp::async_read(socket_, buffer, parser, kUseTuple);
      }
      if (ec) {
        if (!deadline_->expired && (ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
                                    ec == asio::error::connection_reset)) {
          co_return;
        }
        co_await WriteFailure(ReadFailure(ec, deadline_->expired));
        co_return;
      }

      bhttp::request<bhttp::string_body>& req = parser.get();
      bool keep_alive = req.keep_alive() && !stopping_;
      std::vector<http::Context::Header> headers;
      headers.reserve(16);
      for (const auto& field : req) headers.push_back({field.name_string(), field.value()});
      http::Context c(req.method_string(), req.target(), std::move(headers), req.body());
      co_await server_.Handle(c);
      server_.metrics().RequestServed(c.status);
      const int status = c.status;
      const int route = c.route;

      auto res = ToResponse(c, req.version(), req.method() == bhttp::verb::head);
      // A stop that came while the request was handled ends the connection after this answer.
      keep_alive = keep_alive && !stopping_;
      res.keep_alive(keep_alive);
      const std::size_t bytes = res.body().size();
      auto [wec, wn] = co_await bhttp::async_write(socket_, res, kUseTuple);
      Served(route, req.method_string(), req.target(), status, bytes, started);
      if (wec || !keep_alive) co_return;
    }
  }

  // Counts and logs one answered request.
  void Served(int route, std::string_view method, std::string_view target, int status,
              std::size_t bytes, std::chrono::steady_clock::time_point started) {
    const auto took = std::chrono::steady_clock::now() - started;
    server_.request_metrics().Observe(route, method, status,
                                      std::chrono::duration<double>(took).count());
    if (AccessLog* log = server_.access_log()) {
      const auto wall_start = std::chrono::system_clock::now() -
                              std::chrono::duration_cast<std::chrono::system_clock::duration>(took);
      log->Write({wall_start, remote_, method, target, status, bytes,
                  std::chrono::duration_cast<std::chrono::microseconds>(took).count()});
    }
  }

  // Answers a request that could not be read, then the connection ends.
  asio::awaitable<void> WriteFailure(http::HttpError error) {
    const auto started = std::chrono::steady_clock::now();
    http::Context c("", "", {}, "");
    co_await server_.error_handler()(c, std::move(error));
    server_.metrics().RequestServed(c.status);
    const int status = c.status;
    auto res = ToResponse(c, 11, false);
    res.keep_alive(false);
    deadline_->Set(std::chrono::seconds(5));
    const std::size_t bytes = res.body().size();
    auto [ec, n] = co_await bhttp::async_write(socket_, res, kUseTuple);
    Served(kRouteUnmatched, "", "", status, bytes, started);
    if (ec) co_return;
    // Let a client that is still sending (an oversized body) finish, so that it reads the
    // answer instead of a reset: stop sending, then drain its input for a short while.
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    deadline_->Set(std::chrono::seconds(2));
    std::array<char, 16384> sink;
    for (std::size_t drained = 0; drained < 4 * server_.config().BodyLimit;) {
      auto [rec, got] = co_await socket_.async_read_some(asio::buffer(sink), kUseTuple);
      if (rec) break;
      drained += got;
    }
  }

  Server& server_;
  tcp::socket socket_;
  std::shared_ptr<Deadline> deadline_;
  std::string remote_;  // "address:port", for the access log only
  bool idle_ = false;
  bool stopping_ = false;
};

asio::awaitable<void> Accept(Server& server, asio::io_context& io,
                             std::shared_ptr<tcp_acceptor> acceptor) {
  for (;;) {
    auto [ec, socket] = co_await acceptor->async_accept(asio::make_strand(io), kUseTuple);
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    auto executor = socket.get_executor();
    asio::co_spawn(
        executor,
        [&server, s = std::move(socket)]() mutable -> asio::awaitable<void> {
          auto session = std::make_shared<Session>(server, std::move(s));
          co_await session->Run();
        },
        asio::detached);
  }
}

}  // namespace

Server::Server(ServiceProvider& provider, ServerConfig config, std::function<DbStats()> db_stats)
    : config_(std::move(config)),
      static_files_(config_.PublicRoot),
      cors_(getCORSConfig(provider)),
      timezone_(middleware::timezone::New()),
      db_stats_(std::move(db_stats)),
      error_handler_(getErrorHandler(provider)),
      jwt_key_(provider.EnvService().JWTSecretKey()) {}

models::Result<void> Server::Listen(asio::io_context& io, const std::string& port) {
  boost::system::error_code ec;
  unsigned long number = 0;
  try {
    size_t used = 0;
    number = std::stoul(port, &used);
    if (used != port.size() || number > 65535) throw std::invalid_argument(port);
  } catch (const std::exception&) {
    return models::MakeError("listen tcp4: address " + port + ": invalid port");
  }
  // On a strand of its own, so that a stop can close it from any thread.
  auto strand = asio::make_strand(io);
  auto acceptor = std::make_shared<tcp_acceptor>(strand);
  tcp::endpoint endpoint(asio::ip::address_v4::any(), static_cast<unsigned short>(number));
  acceptor->open(endpoint.protocol(), ec);
  if (!ec) acceptor->set_option(tcp_acceptor::reuse_address(true), ec);
  if (!ec) acceptor->bind(endpoint, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return models::MakeError("listen tcp4 :" + port + ": " + ec.message());
  {
    std::lock_guard lock(acceptors_mutex_);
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

void Server::StopListening() {
  std::lock_guard lock(acceptors_mutex_);
  for (auto& close : close_acceptors_) close();
  close_acceptors_.clear();
}

asio::awaitable<void> Server::Handle(http::Context& c) {
  // Public files come first: they need no token and carry no CORS headers.
  if (c.Method() == "GET" || c.Method() == "HEAD") {
    if (auto file = static_files_.Find(c.Path())) {
      c.route = kRouteStaticFile;
      c.status = 200;
      c.content_type = std::move(file->content_type);
      c.body = std::move(file->content);
      c.SetHeader("X-Content-Type-Options", "nosniff");
      co_return;
    }
  }
  // A preflight request is answered by the CORS layer itself.
  if (cors_.Handle(c)) {
    c.route = kRoutePreflight;
    co_return;
  }

  // Whatever aborts a handler becomes a server error instead of ending the process.
  http::HandlerResult result;
  try {
    result = co_await Guarded(c);
  } catch (const std::exception& e) {
    result = http::HttpError{500, e.what()};
  } catch (...) {
    result = http::HttpError{500, "unknown failure"};
  }
  if (result) co_await error_handler_(c, std::move(*result));
}

asio::awaitable<http::HandlerResult> Server::Guarded(http::Context& c) {
  timezone_(c);
  if (IStartsWith(c.Path(), "/api")) {
    if (auto failure = VerifyToken(c)) co_return failure;
  }
  Router::Match match = routes_.Find(c);
  c.route = match.route;
  if (!match.handler) {
    if (match.path_matched) co_return http::HttpError{405, "Method Not Allowed"};
    co_return http::HttpError{404,
                              "Cannot " + std::string(c.Method()) + " " + std::string(c.Path())};
  }
  co_return co_await (*match.handler)(c);
}

http::HandlerResult Server::VerifyToken(http::Context& c) const {
  // The login itself, and methods no route of the group answers, go unchecked.
  if (c.Path() == "/api/v1/auth/login") return std::nullopt;
  const std::string_view m = c.Method();
  if (m != "GET" && m != "HEAD" && m != "POST" && m != "PUT" && m != "DELETE") return std::nullopt;
  auto token = services::auth::ExtractBearer(c.Get("Authorization"));
  if (!token) return http::HttpError{403, token.error().message};
  auto claims = services::auth::VerifyToken(*token, jwt_key_, std::chrono::system_clock::now());
  if (!claims) return http::HttpError{403, claims.error().message};
  c.user = std::make_shared<boost::json::object>(std::move(*claims));
  return std::nullopt;
}

http::HandlerResult Server::ServeMetrics(http::Context& c) {
  const std::optional<std::string_view> accept = c.Get("Accept");
  if (accept != std::optional<std::string_view>("application/json") && WantsExposition(accept)) {
    // Both lanes of CPU-bound work count as one worker pool.
    auto& passwords = services::workers::Passwords();
    auto& photographs = services::workers::Photographs();
    c.content_type = kExpositionContentType;
    c.body = Exposition({&services::telemetry::Registry(), &request_metrics_.registry()},
                        {metrics_.OpenConnections(), db_stats_ ? db_stats_() : DbStats{},
                         passwords.QueueLength() + photographs.QueueLength(),
                         passwords.BusyThreads() + photographs.BusyThreads()});
    return std::nullopt;
  }
  Snapshot snapshot = Sample(metrics_, db_stats_ ? db_stats_() : DbStats{});
  if (accept == std::optional<std::string_view>("application/json")) {
    c.Json(ToJson(snapshot));
  } else {
    c.content_type = "text/html; charset=utf-8";
    c.body = RenderHtml(snapshot);
  }
  return std::nullopt;
}

ServerConfig getServerConfig() { return ServerConfig{}; }

CORSConfig getCORSConfig(ServiceProvider& provider) {
  auto& env = provider.EnvService();
  return CORSConfig{env.CORSAllowOrigins(), env.CORSAllowMethods()};
}

models::Result<std::unique_ptr<Server>> Init(ServiceProvider& provider,
                                             std::function<DbStats()> db_stats,
                                             DatabasePing db_ping) {
  auto server = std::make_unique<Server>(provider, getServerConfig(), std::move(db_stats));
  if (const std::string& where = provider.EnvService().AccessLog(); !where.empty()) {
    auto log = AccessLog::Open(where);
    if (!log) return log.error();
    server->set_access_log(std::move(*log));
  }
  Router& r = server->api();
  r.Get("/docs/*", [](http::Context& c) -> asio::awaitable<http::HandlerResult> {
    co_return ServeDocs(c, c.Param("*"));
  });
  r.Get("/metrics", MetricsHandler(provider, *server));
  r.Get("/healthz", HealthHandler(std::move(db_ping)));
  registerHandlers(r, provider);
  server->request_metrics().AddRoutes(r.Routes());
  return server;
}

}  // namespace cubbyhold::server
