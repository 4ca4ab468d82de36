#include "internal/server/session.h"

#include <sys/sendfile.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <chrono>
#include <memory>
#include <memory_resource>
#include <optional>

#include "internal/base/text.h"
#include "internal/server/server.h"

namespace cubbyhold::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;

namespace {

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

using Timer =
    asio::basic_waitable_timer<std::chrono::steady_clock,
                               asio::wait_traits<std::chrono::steady_clock>, ConnectionExecutor>;

// The time limits of one connection, enforced by a watchdog that cancels the socket's pending
// operation when the deadline passes. Moving the deadline costs nothing; the watchdog re-arms
// itself lazily.
struct Deadline {
  explicit Deadline(Socket& s) : socket(s), timer(s.get_executor()) {}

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

  Socket& socket;
  Timer timer;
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

bool BodyAllowed(int status) {
  return !(status == 204 || status == 304 || (status >= 100 && status < 200));
}

// The header fields of a request and of its answer live in the request's memory.
using Allocator = std::pmr::polymorphic_allocator<char>;
using Fields = bhttp::basic_fields<Allocator>;
using Request = bhttp::request<bhttp::string_body, Fields>;
using RequestParser = bhttp::request_parser<bhttp::string_body, Allocator>;
using Response = bhttp::response<bhttp::string_body, Fields>;

// The head of the response with a body in memory; a file body follows the head from its
// descriptor, and the head announces its size.
Response ToResponse(http::Context& c, unsigned version, bool head) {
  Response res{static_cast<bhttp::status>(c.status), version, std::string(),
               Fields(Allocator(c.Memory()))};
  for (auto& [name, value] : c.response_headers) res.set(name, value);
  if (!c.content_type.empty()) res.set(bhttp::field::content_type, c.content_type);
  const std::uint64_t size = c.file ? c.file->size() : c.body.size();
  res.body() = std::move(c.body);
  if (!BodyAllowed(c.status)) {
    res.body().clear();
  } else {
    res.content_length(size);
    if (head) res.body().clear();
  }
  return res;
}

// The header fields of a request, viewed where the parser keeps them.
std::pmr::vector<http::Context::Header> HeaderViews(const Request& req,
                                                    std::pmr::memory_resource* memory) {
  std::pmr::vector<http::Context::Header> headers(memory);
  headers.reserve(16);
  for (const auto& field : req) headers.push_back({field.name_string(), field.value()});
  return headers;
}

// The share of the body budget a request needs: its announced length, or the most any body
// may have when it comes in chunks.
std::size_t BodyBytes(const RequestParser& parser, std::size_t limit) {
  const auto length = parser.content_length();
  return length ? static_cast<std::size_t>(std::min<std::uint64_t>(*length, limit)) : limit;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server& server, Socket socket)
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
    while (co_await AwaitRequest(buffer)) {
      deadline_->Set(config.ReadTimeout);
      const auto started = std::chrono::steady_clock::now();
      // What the request needs besides its body comes from here, all given back at once when
      // it has been answered; only a request larger than the buffer takes more from the heap.
      std::pmr::monotonic_buffer_resource memory(arena_.data(), arena_.size());
      RequestParser parser(std::piecewise_construct, std::make_tuple(),
                           std::make_tuple(Allocator(&memory)));
      parser.header_limit(static_cast<std::uint32_t>(config.HeaderLimit));
      parser.body_limit(config.BodyLimit);
      // Held until the request is answered.
      std::optional<BodyBudget::Lease> body_lease;
      if (!co_await ReadRequest(buffer, parser, &memory, started, body_lease)) co_return;
      if (!co_await Answer(parser.get(), &memory, started)) co_return;
    }
  }

  // An idle keep-alive connection waits for the first byte of its next request. False when the
  // connection ends instead: closed, idle too long, or stopped.
  asio::awaitable<bool> AwaitRequest(beast::flat_buffer& buffer) {
    if (buffer.size() > 0) co_return true;
    if (stopping_) co_return false;
    deadline_->Set(server_.config().IdleTimeout);
    idle_ = true;
    auto [ec, n] = co_await socket_.async_read_some(buffer.prepare(4096), kUseTuple);
    idle_ = false;
    if (ec || stopping_) co_return false;
    buffer.commit(n);
    co_return true;
  }

  // Reads a request whole. False when the connection ends instead, the request answered here
  // when it could not be read or was refused before its body.
  asio::awaitable<bool> ReadRequest(beast::flat_buffer& buffer, RequestParser& parser,
                                    std::pmr::memory_resource* memory,
                                    std::chrono::steady_clock::time_point started,
                                    std::optional<BodyBudget::Lease>& body_lease) {
    const ServerConfig& config = server_.config();
    auto [ec, header_bytes] = co_await bhttp::async_read_header(socket_, buffer, parser, kUseTuple);
    // The reader counts the request line apart from the fields; the limit covers both.
    if (!ec && header_bytes > config.HeaderLimit) ec = bhttp::error::header_limit;
    if (!ec && !parser.is_done()) {
      auto read = co_await ReadBody(buffer, parser, memory, started, body_lease);
      if (!read) co_return false;
      ec = *read;
    }
    if (!ec) co_return true;
    if (!deadline_->expired && (ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
                                ec == asio::error::connection_reset)) {
      co_return false;
    }
    co_await WriteFailure(ReadFailure(ec, deadline_->expired));
    co_return false;
  }

  // Reads the body of a request whose head is read, unless the chain refuses the request
  // whatever its body or all connections' bodies together are at their limit: both are
  // answered here, and nothing is returned. Otherwise how the read went.
  asio::awaitable<std::optional<boost::system::error_code>> ReadBody(
      beast::flat_buffer& buffer, RequestParser& parser, std::pmr::memory_resource* memory,
      std::chrono::steady_clock::time_point started, std::optional<BodyBudget::Lease>& body_lease) {
    const auto& req = parser.get();
    if (co_await RefuseUnread(req, started, memory)) co_return std::nullopt;
    body_lease = server_.body_budget().Take(BodyBytes(parser, server_.config().BodyLimit));
    if (!body_lease) {
      // Made before the co_await: g++ 12 frees a braced temporary argument twice.
      http::HttpError unavailable{503, "Service Unavailable"};
      co_await WriteFailure(std::move(unavailable));
      co_return std::nullopt;
    }
    if (base::IEquals(req[bhttp::field::expect], "100-continue")) {
      bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, req.version()};
      auto [wec, wn] = co_await bhttp::async_write(socket_, cont, kUseTuple);
      if (wec) co_return std::nullopt;
    }
    auto [ec, n] = co_await bhttp::async_read(socket_, buffer, parser, kUseTuple);
    co_return ec;
  }

  // Runs a request through the chain and writes its answer. False when the connection cannot
  // serve another request.
  asio::awaitable<bool> Answer(Request& req, std::pmr::memory_resource* memory,
                               std::chrono::steady_clock::time_point started) {
    bool keep_alive = req.keep_alive() && !stopping_;
    http::Context c(memory, req.method_string(), req.target(), HeaderViews(req, memory),
                    req.body());
    boost::system::error_code ec;
    c.peer = socket_.remote_endpoint(ec).address();
    co_await server_.chain().Handle(c, token_memo_);
    server_.metrics().RequestServed(c.status);
    const int status = c.status;
    const int route = c.route;
    const bool head = req.method() == bhttp::verb::head;
    // A stop that came while the request was handled ends the connection after this answer.
    keep_alive = keep_alive && !stopping_;
    if (c.producer) {
      std::size_t produced = 0;
      const bool more = co_await WriteProduced(c, req.version(), head, keep_alive, produced);
      Served(route, req.method_string(), req.target(), status, produced, started);
      co_return more;
    }
    const std::size_t bytes =
        head || !BodyAllowed(status) ? 0 : (c.file ? c.file->size() : c.body.size());
    const bool written = co_await Write(c, req.version(), head, keep_alive);
    Served(route, req.method_string(), req.target(), status, bytes, started);
    co_return written&& keep_alive;
  }

  // Every write of an answer starts under this deadline: the client has the write timeout
  // (at most the given limit) to take what the write hands the socket, or it is dropped.
  void ArmWrite(
      std::chrono::steady_clock::duration most = std::chrono::steady_clock::duration::max()) {
    deadline_->Set(
        std::min<std::chrono::steady_clock::duration>(server_.config().WriteTimeout, most));
  }

  // Writes the response. A client that reads nothing of it for the write timeout is dropped;
  // one that reads slowly but steadily is not.
  asio::awaitable<bool> Write(http::Context& c, unsigned version, bool head, bool keep_alive) {
    auto res = ToResponse(c, version, head);
    res.keep_alive(keep_alive);
    bhttp::response_serializer<bhttp::string_body, Fields> serializer(res);
    while (!serializer.is_done()) {
      ArmWrite();
      auto [ec, n] = co_await bhttp::async_write_some(socket_, serializer, kUseTuple);
      if (ec) co_return false;
    }
    if (c.file && !head && BodyAllowed(c.status)) co_return co_await SendFile(*c.file);
    co_return true;
  }

  // The file goes from the page cache to the socket; nothing of it is held in memory here.
  asio::awaitable<bool> SendFile(const http::FileBody& file) {
    boost::system::error_code ec;
    socket_.native_non_blocking(true, ec);
    if (ec) co_return false;
    off_t offset = 0;
    const auto size = static_cast<off_t>(file.size());
    while (offset < size) {
      ArmWrite();
      ssize_t n = ::sendfile(socket_.native_handle(), file.fd(), &offset,
                             static_cast<std::size_t>(size - offset));
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        auto [wec] = co_await socket_.async_wait(tcp::socket::wait_write, kUseTuple);
        if (wec) co_return false;
        continue;
      }
      // The file shrank, or the connection broke: the announced length cannot be kept.
      co_return false;
    }
    co_return true;
  }

  // A request that the chain refuses whatever its body holds is answered without reading the
  // body, and the connection ends as after an oversized body.
  asio::awaitable<bool> RefuseUnread(const Request& req,
                                     std::chrono::steady_clock::time_point started,
                                     std::pmr::memory_resource* memory) {
    http::Context c(memory, req.method_string(), req.target(), HeaderViews(req, memory), "");
    if (!co_await server_.chain().RefusesUnread(c, token_memo_)) co_return false;
    co_await AnswerAndLinger(c, req.version(), req.method() == bhttp::verb::head,
                             req.method_string(), req.target(), started);
    co_return true;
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

  // Sends a produced body with chunked transfer coding, each piece on the wire before the next
  // is made. False when the connection cannot serve another request.
  asio::awaitable<bool> WriteProduced(http::Context& c, unsigned version, bool head,
                                      bool keep_alive, std::size_t& bytes) {
    bhttp::response<bhttp::empty_body, Fields> res{static_cast<bhttp::status>(c.status), version,
                                                   bhttp::empty_body::value_type{},
                                                   Fields(Allocator(c.Memory()))};
    for (auto& [name, value] : c.response_headers) res.set(name, value);
    if (!c.content_type.empty()) res.set(bhttp::field::content_type, c.content_type);
    res.keep_alive(keep_alive);
    res.chunked(true);
    bhttp::response_serializer<bhttp::empty_body, Fields> serializer{res};
    ArmWrite();
    auto [ec, n] = co_await bhttp::async_write_header(socket_, serializer, kUseTuple);
    if (ec) co_return false;
    if (head) co_return keep_alive;
    http::ChunkWriter write = [this, &bytes](std::string_view piece) -> asio::awaitable<bool> {
      if (piece.empty()) co_return true;
      bytes += piece.size();
      // A client that takes no whole piece within the write timeout is gone.
      ArmWrite();
      auto [wec, wn] = co_await asio::async_write(
          socket_, bhttp::make_chunk(asio::const_buffer(piece.data(), piece.size())), kUseTuple);
      co_return !wec;
    };
    if (!co_await c.producer(write)) co_return false;
    ArmWrite();
    auto [lec, ln] = co_await asio::async_write(socket_, bhttp::make_chunk_last(), kUseTuple);
    co_return !lec && keep_alive;
  }

  // Answers a request that could not be read, then the connection ends.
  asio::awaitable<void> WriteFailure(http::HttpError error) {
    const auto started = std::chrono::steady_clock::now();
    http::Context c("", "", {}, "");
    co_await server_.chain().error_handler()(c, std::move(error));
    co_await AnswerAndLinger(c, 11, false, "", "", started);
  }

  // Sends the answer and ends the connection. A client that is still sending is let finish,
  // so that it reads the answer instead of a reset: stop sending, then drain its input for a
  // short while.
  asio::awaitable<void> AnswerAndLinger(http::Context& c, unsigned version, bool head,
                                        std::string_view method, std::string_view target,
                                        std::chrono::steady_clock::time_point started) {
    server_.metrics().RequestServed(c.status);
    const int status = c.status;
    const int route = c.route;
    auto res = ToResponse(c, version, head);
    res.keep_alive(false);
    ArmWrite(std::chrono::seconds(5));
    const std::size_t bytes = res.body().size();
    auto [ec, n] = co_await bhttp::async_write(socket_, res, kUseTuple);
    Served(route, method, target, status, bytes, started);
    if (ec) co_return;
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
  Socket socket_;
  std::shared_ptr<Deadline> deadline_;
  // The first memory of every request: a usual request's header fields, their views, its route
  // parameters and the head of its answer fit.
  std::array<std::byte, 4096> arena_;
  TokenMemo token_memo_;
  std::string remote_;  // "address:port", for the access log only
  bool idle_ = false;
  bool stopping_ = false;
};

}  // namespace

asio::awaitable<void> ServeConnection(Server& server, Socket socket) {
  auto session = std::make_shared<Session>(server, std::move(socket));
  co_await session->Run();
}

}  // namespace cubbyhold::server
