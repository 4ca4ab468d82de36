/*
 * Serves HTTP on a background thread that runs one io_context, with a coroutine accepting
 * connections and another for each connection. The test thread sets the answer and reads the
 * recorded requests through the same Impl, so the mutex guards both. A change of answer applies to
 * requests recorded after it.
 */
#include "tests/support/webhook_peer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <mutex>
#include <thread>

#include "internal/base/text.h"

namespace cubbyhold::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

struct WebhookPeer::Impl {
  asio::io_context io;
  // Port 0 lets the system pick a free port, which Port() reads back from the acceptor.
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::thread thread;
  mutable std::mutex mutex;
  std::vector<WebhookRequest> requests;
  int status = 200;
  std::string reason = "OK";
  std::string body;
  std::map<std::string, std::string> headers;
  bool silent = false;

  asio::awaitable<void> Accept() {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
      // Detached drops an exception from Serve, so a client that disconnects early ends only its
      // own connection.
      asio::co_spawn(io, Serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> Serve(tcp::socket socket) {
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> req;
    co_await http::async_read(socket, buffer, req, asio::use_awaitable);
    WebhookRequest got{std::string(req.method_string()), std::string(req.target()), {}, req.body()};
    for (const auto& field : req) {
      // A repeated header keeps its last value, as each assignment replaces the one before.
      got.headers[base::AsciiLower(field.name_string())] = std::string(field.value());
    }
    http::response<http::string_body> res;
    bool hold = false;
    {
      // The request is recorded and the answer copied under one lock, which is released before the
      // next co_await so that a slow client cannot block the test thread.
      std::lock_guard lock(mutex);
      requests.push_back(std::move(got));
      hold = silent;
      res.result(static_cast<unsigned>(status));
      res.reason(reason);
      res.body() = body;
      for (const auto& [name, value] : headers) res.set(name, value);
    }
    if (hold) {
      // The coroutine owns the socket, so waiting here keeps the connection open without a reply;
      // returning closes it.
      asio::steady_timer wait(io, std::chrono::minutes(5));
      co_await wait.async_wait(asio::use_awaitable);
      co_return;
    }
    res.keep_alive(false);
    // Sets Content-Length from the body, so it must follow the body's assignment.
    res.prepare_payload();
    co_await http::async_write(socket, res, asio::use_awaitable);
  }
};

WebhookPeer::WebhookPeer() : impl_(std::make_unique<Impl>()) {
  asio::co_spawn(impl_->io, impl_->Accept(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

WebhookPeer::~WebhookPeer() {
  // Stopping makes run() return even with connections pending; the join must finish before Impl is
  // destroyed, because the thread uses it.
  impl_->io.stop();
  impl_->thread.join();
}

int WebhookPeer::Port() const { return impl_->acceptor.local_endpoint().port(); }

std::string WebhookPeer::URL(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(Port()) + path;
}

void WebhookPeer::Answer(int status, std::string reason, std::string body,
                         std::map<std::string, std::string> headers) {
  std::lock_guard lock(impl_->mutex);
  impl_->status = status;
  impl_->reason = std::move(reason);
  impl_->body = std::move(body);
  impl_->headers = std::move(headers);
}

void WebhookPeer::Silent(bool silent) {
  std::lock_guard lock(impl_->mutex);
  impl_->silent = silent;
}

std::vector<WebhookRequest> WebhookPeer::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

bool WebhookPeer::WaitFor(std::size_t n, std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (Requests().size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A last look catches a request that came during the final sleep, and gives a zero limit one
  // check.
  return Requests().size() >= n;
}

}  // namespace cubbyhold::testing
