/*
 * Turns asynchronous Beast operations into blocking calls: each step starts one operation on a
 * private io_context and runs that context until no work is left, so the stream's expiry bounds
 * the wait. Do keeps its connection and read buffer in Impl between calls, and drops both when an
 * exchange fails or the response ends the connection. Raw opens a separate stream on the same
 * io_context and leaves the kept one alone. Json and the header helpers only prepare what Do
 * sends.
 */
#include "tests/support/http.h"

#include <strings.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/parse.hpp>
#include <stdexcept>

#include "tests/support/token.h"

namespace cubbyhold::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Sizes are compared first because string_view data need not end in a null, so strncasecmp must
// stay within both views.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool Has(const HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (SameName(n, name)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> Response::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (SameName(n, name)) return v;
  }
  return std::nullopt;
}

std::vector<std::string> Response::Headers(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers) {
    if (SameName(n, name)) out.push_back(v);
  }
  return out;
}

struct HttpClient::Impl {
  Impl(int p, std::chrono::milliseconds t) : port(p), timeout(t) {}

  // Runs the started operation to its end; the stream's expiry bounds it.
  void RunOne(const char* what, beast::error_code& ec) {
    // Once run() has used up its work the context counts as stopped, and another run() would
    // return at once without restart().
    io.restart();
    io.run();
    // The completion handler fills ec during run(), so it has a meaning only from here on.
    if (ec) throw std::runtime_error(std::string(what) + ": " + ec.message());
  }

  std::unique_ptr<beast::tcp_stream> Open() {
    auto s = std::make_unique<beast::tcp_stream>(io);
    beast::error_code ec;
    // The expiry covers operations started after it is set, so it has to come before
    // async_connect.
    s->expires_after(timeout);
    s->async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<uint16_t>(port)),
                     [&](beast::error_code e) { ec = e; });
    RunOne("connect", ec);
    return s;
  }

  int port;
  std::chrono::milliseconds timeout;
  asio::io_context io;
  // Declared after io so that it is destroyed first; a stream must not outlive its context.
  std::unique_ptr<beast::tcp_stream> stream;
  beast::flat_buffer buffer;
};

HttpClient::HttpClient(int port, std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>(port, timeout)) {}

HttpClient::~HttpClient() = default;

void HttpClient::Disconnect() {
  impl_->stream.reset();
  impl_->buffer.clear();
}

bool HttpClient::Connected() const { return impl_->stream != nullptr; }

Response HttpClient::Do(std::string_view method, std::string_view target, HeaderList headers,
                        std::string body) {
  if (!impl_->stream) impl_->stream = impl_->Open();
  auto& stream = *impl_->stream;

  http::request<http::string_body> req;
  req.version(11);
  req.method_string(method);
  req.target(target);
  // insert adds a field beside those of the same name, so repeated headers in the list all go out.
  for (const auto& [name, value] : headers) req.insert(name, value);
  if (!Has(headers, "Host")) req.set(http::field::host, "127.0.0.1:" + std::to_string(impl_->port));
  // A length or encoding given by the caller is kept. Otherwise a POST with an empty body gets
  // Content-Length: 0, while a GET with an empty body gets no such header.
  bool sized = Has(headers, "Content-Length") || Has(headers, "Transfer-Encoding");
  bool usually_has_body = method == "POST" || method == "PUT" || method == "PATCH";
  if (!sized && (!body.empty() || usually_has_body)) req.content_length(body.size());
  req.body() = std::move(body);

  beast::error_code ec;
  try {
    stream.expires_after(impl_->timeout);
    http::async_write(stream, req, [&](beast::error_code e, size_t) { ec = e; });
    impl_->RunOne("writing the request", ec);

    http::response_parser<http::string_body> parser;
    // Lifts the parser's built-in cap on body size, which would turn a large download into an
    // error.
    parser.body_limit(boost::none);
    parser.header_limit(1024 * 1024);
    // A HEAD response may announce a Content-Length but carries no body; without skip the parser
    // would wait for those bytes until the expiry.
    if (method == "HEAD") parser.skip(true);
    // The limit starts afresh, so with a 10 s timeout connecting, writing and reading may take up
    // to 10 s each.
    stream.expires_after(impl_->timeout);
    http::async_read(stream, impl_->buffer, parser, [&](beast::error_code e, size_t) { ec = e; });
    impl_->RunOne("reading the response", ec);

    auto& res = parser.get();
    Response out;
    out.status = static_cast<int>(res.result_int());
    for (const auto& field : res) {
      out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    out.body = std::move(res.body());
    // This destroys the object that the local stream refers to, so it must not be used afterwards;
    // out already owns its data.
    if (!res.keep_alive()) Disconnect();
    return out;
  } catch (...) {
    // After a failure, part of a message may still be on its way, so the next request must start
    // on a new connection.
    Disconnect();
    throw;
  }
}

Response HttpClient::Json(std::string_view method, std::string_view target, std::string_view json,
                          std::string_view token, HeaderList headers) {
  headers.emplace_back("Content-Type", "application/json");
  if (!token.empty()) headers.push_back(Bearer(token));
  return Do(method, target, std::move(headers), std::string(json));
}

std::string HttpClient::Raw(std::string_view bytes, std::chrono::milliseconds timeout,
                            bool half_close) {
  auto stream = impl_->Open();
  beast::error_code ec;
  stream->expires_after(timeout);
  asio::async_write(*stream, asio::buffer(bytes.data(), bytes.size()),
                    [&](beast::error_code e, size_t) { ec = e; });
  impl_->RunOne("writing", ec);
  if (half_close) stream->socket().shutdown(tcp::socket::shutdown_send, ec);

  // Everything until the server closes, resets, or the time is up.
  std::string out;
  char chunk[16384];
  // One deadline covers the whole reading phase: with 3000 ms, if data arrives after 1200 ms, the
  // next read gets the remaining 1800 ms.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) break;
    stream->expires_after(left);
    size_t n = 0;
    stream->async_read_some(asio::buffer(chunk), [&](beast::error_code e, size_t got) {
      ec = e;
      n = got;
    });
    // RunOne is not used here because it throws on an error, and an error such as end of stream is
    // the normal way for this loop to end.
    impl_->io.restart();
    impl_->io.run();
    out.append(chunk, n);
    if (ec) break;
  }
  return out;
}

boost::json::value Json(std::string_view body) { return boost::json::parse(body); }

std::pair<std::string, std::string> Bearer(std::string_view token) {
  return {"Authorization", "Bearer " + std::string(token)};
}

std::pair<std::string, std::string> Basic(std::string_view user, std::string_view password) {
  return {"Authorization", "Basic " + Base64(std::string(user) + ":" + std::string(password))};
}

}  // namespace cubbyhold::testing
