/*
 * Checks webhook URLs and posts JSON to them, with a new connection for each post. Post parses the
 * URL and runs Deliver, which resolves the host, drops private addresses unless they are allowed,
 * connects, shakes hands for https and gives the stream to Exchange to write the request and read
 * the answer. The connection uses the very endpoints that Resolve let through, so no second
 * look-up can bring in another address. Failures come back as errors with a text. Client::Check
 * resolves too, but its verdict is not kept, so Post filters again.
 */
#include "internal/services/webhook/webhook.h"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/parse.hpp>
#include <optional>

#include "internal/base/text.h"
#include "internal/services/webhook/address.h"

namespace cubbyhold::services::webhook {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using base::MakeError;
using base::Result;

namespace {

// Operations awaited with this return their error code in a tuple instead of throwing it, so the
// code must be tested after each one.
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
// Enough for any status line and header a webhook receiver sends; the body is cut short.
constexpr std::uint32_t kHeaderLimit = 16 * 1024;
constexpr std::uint64_t kBodyLimit = 64 * 1024;

constexpr const char* kPrivate =
    " is a loopback, link-local or private address, which webhooks may not reach "
    "(WEBHOOK_ALLOW_PRIVATE)";

// The time-out text names the configured limit, not the time spent, in whole seconds rounded down:
// 1500 ms reads as "1 s".
std::string Failure(const std::string& what, const boost::system::error_code& ec,
                    std::chrono::milliseconds timeout) {
  if (ec == beast::error::timeout) {
    return "webhook: no answer within " + std::to_string(timeout.count() / 1000) + " s";
  }
  return "webhook: " + what + ": " + ec.message();
}

http::request<http::string_body> Request(const Target& t, std::string host, std::string body,
                                         Headers headers) {
  // 11 is Beast's notation for HTTP/1.1.
  http::request<http::string_body> req{http::verb::post, t.target, 11};
  req.set(http::field::host, host);
  req.set(http::field::user_agent, "Cubbyhold");
  req.set(http::field::content_type, "application/json");
  req.set(http::field::connection, "close");
  // set replaces a field of the same name, so a caller's header wins over the ones above, and the
  // last of two equal names stays.
  for (auto& [name, value] : headers) req.set(name, value);
  req.body() = std::move(body);
  // Derives Content-Length from the body, so it must come after the body is assigned.
  req.prepare_payload();
  return req;
}

// One exchange on a stream that is connected (and, for https, shaken hands).
template <class Stream>
asio::awaitable<Result<Answer>> Exchange(Stream& stream, http::request<http::string_body> req,
                                         std::chrono::milliseconds timeout) {
  auto [written, n] = co_await http::async_write(stream, req, kUseTuple);
  (void)n;
  if (written) co_return MakeError(Failure("sending", written, timeout));
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.header_limit(kHeaderLimit);
  parser.body_limit(kBodyLimit);
  auto [read, m] = co_await http::async_read(stream, buffer, parser, kUseTuple);
  (void)m;
  // A body past the limit still leaves the status that came before it.
  if (read && !(read == http::error::body_limit && parser.is_header_done())) {
    co_return MakeError(Failure("reading the answer", read, timeout));
  }
  const auto& res = parser.get();
  // The body may be empty or shorter than kKeptBody; substr from 0 then takes what there is.
  Answer answer{static_cast<int>(res.result_int()), std::string(res.reason()),
                res.body().substr(0, kKeptBody)};
  co_return answer;
}

// Resolves the host and keeps the addresses that may be reached.
asio::awaitable<Result<std::vector<tcp::endpoint>>> Resolve(const Target& t, bool allow_private) {
  tcp::resolver resolver(co_await asio::this_coro::executor);
  auto [ec, results] = co_await resolver.async_resolve(t.host, t.port, kUseTuple);
  if (ec) co_return MakeError("resolving " + t.host + ": " + ec.message());
  std::vector<tcp::endpoint> allowed;
  for (const auto& entry : results) {
    // Mixed results are filtered, not refused: a host with one public and one private address is
    // tried on the public one alone.
    if (allow_private || !IsPrivateAddress(entry.endpoint().address())) {
      allowed.push_back(entry.endpoint());
    }
  }
  if (allowed.empty()) {
    co_return MakeError(t.host + kPrivate);
  }
  co_return allowed;
}

asio::awaitable<Result<Answer>> Deliver(Target t, std::string host, std::string body,
                                        Headers headers, Options options,
                                        std::shared_ptr<asio::ssl::context> tls) {
  // Fixed before the look-up so that resolving uses up part of the limit: of 10 s, a look-up of 3
  // s leaves 7 s for connecting, the handshake and the exchange.
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  auto endpoints = co_await Resolve(t, options.allow_private);
  if (!endpoints) co_return MakeError("webhook: " + endpoints.error().message);
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  // Every step from here on counts against what is left of the one limit.
  stream.expires_at(deadline);
  // Given a list, this tries the endpoints in turn until one connects, so an error means that none
  // did.
  auto [connected, endpoint] = co_await stream.async_connect(*endpoints, kUseTuple);
  (void)endpoint;
  if (connected)
    co_return MakeError(Failure("connecting to " + t.host, connected, options.timeout));
  auto req = Request(t, std::move(host), std::move(body), std::move(headers));
  if (!t.tls) co_return co_await Exchange(stream, std::move(req), options.timeout);

  // The plain stream is moved from here, so everything after this must go through secured.
  asio::ssl::stream<beast::tcp_stream> secured(std::move(stream), *tls);
  // Sends the host name in the handshake (SNI), which a server with several certificates needs to
  // pick the right one. It has to be set before the handshake starts.
  if (!SSL_set_tlsext_host_name(secured.native_handle(), t.host.c_str())) {
    co_return MakeError("webhook: TLS: cannot name the host " + t.host);
  }
  secured.set_verify_mode(asio::ssl::verify_peer);
  // verify_peer checks only the certificate's chain; without this callback a valid certificate for
  // some other host would pass.
  secured.set_verify_callback(asio::ssl::host_name_verification(t.host));
  auto [shaken] = co_await secured.async_handshake(asio::ssl::stream_base::client, kUseTuple);
  if (shaken) co_return MakeError(Failure("TLS with " + t.host, shaken, options.timeout));
  co_return co_await Exchange(secured, std::move(req), options.timeout);
}

// co_spawn hands over only default-constructible results.
asio::awaitable<void> DeliverInto(Target t, std::string host, std::string body, Headers headers,
                                  Options options, std::shared_ptr<asio::ssl::context> tls,
                                  std::optional<Result<Answer>>* out) {
  *out = co_await Deliver(std::move(t), std::move(host), std::move(body), std::move(headers),
                          options, std::move(tls));
}

}  // namespace

Result<Target> ParseTarget(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return MakeError("not an http or https address: " + std::string(url));
  const auto& u = *parsed;
  const std::string scheme = base::AsciiLower(u.scheme());
  if ((scheme != "http" && scheme != "https") || !u.has_authority() || u.host().empty()) {
    return MakeError("not an http or https address: " + std::string(url));
  }
  if (u.has_userinfo())
    return MakeError("a user name in the address is not supported: " + std::string(url));
  Target t;
  t.tls = scheme == "https";
  // An IPv6 host is written in brackets in a URL, but the resolver needs it bare: "[::1]" becomes
  // "::1".
  t.host = u.host_type() == boost::urls::host_type::ipv6 ? u.host_ipv6_address().to_string()
                                                         : std::string(u.host_address());
  // A colon with no digits after it counts as no port, so the scheme's default applies.
  t.port = u.has_port() && !u.port().empty() ? std::string(u.port()) : (t.tls ? "443" : "80");
  // Path and query stay percent-encoded because they go on the request line as they are. A URL
  // with the query x=1 and no path gives "/?x=1"; a fragment is not carried over.
  t.target = u.encoded_path().empty() ? "/" : std::string(u.encoded_path());
  if (u.has_query()) t.target += "?" + std::string(u.encoded_query());
  return t;
}

std::string Answer::Text() const {
  std::string text = std::to_string(status);
  if (!reason.empty()) text += " " + reason;
  if (!Accepted() && !body.empty()) text += ": " + body;
  return text;
}

// Copies of a Client share one TLS context, and each running delivery holds its own reference, so
// the context outlives a Client destroyed meanwhile.
Client::Client(Options options)
    : options_(options),
      tls_(std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client)) {
  // Without the system's roots every handshake fails with a message that says so.
  boost::system::error_code ignored;
  tls_->set_default_verify_paths(ignored);
}

asio::awaitable<Result<void>> Client::Check(std::string url) const {
  auto target = ParseTarget(url);
  if (!target) co_return target.error();
  if (options_.allow_private) co_return Result<void>{};
  // A name that does not resolve now is not known to be private; each post checks it again.
  tcp::resolver resolver(co_await asio::this_coro::executor);
  auto [ec, results] = co_await resolver.async_resolve(target->host, target->port, kUseTuple);
  if (ec || results.empty()) co_return Result<void>{};
  for (const auto& entry : results) {
    // One public address is enough to pass, since Resolve leaves out the private ones when the
    // post is made.
    if (!IsPrivateAddress(entry.endpoint().address())) co_return Result<void>{};
  }
  co_return MakeError(target->host + kPrivate);
}

asio::awaitable<Result<Answer>> Client::Post(std::string url, std::string body,
                                             Headers headers) const {
  auto target = ParseTarget(url);
  if (!target) co_return MakeError("webhook: " + target.error().message);
  // The result is a view into url, so url must stay unchanged until host is copied out. It can be
  // dereferenced unchecked because ParseTarget has just accepted the same string with the same
  // parser.
  auto parsed = boost::urls::parse_absolute_uri(url);
  // Unlike Target's separate parts, the Host header needs the URL's own form, with brackets and
  // any explicit port.
  std::string host(parsed->encoded_host_and_port());
  // The stream's timer is not thread-safe: the exchange runs on a strand of its own.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  // DeliverInto writes here through a pointer. That works because this coroutine's frame stays
  // suspended, and out alive, until the delivery has ended.
  std::optional<Result<Answer>> out;
  co_await asio::co_spawn(strand,
                          DeliverInto(std::move(*target), std::move(host), std::move(body),
                                      std::move(headers), options_, tls_, &out),
                          asio::use_awaitable);
  // out is set whenever this is reached: an exception in the delivery is rethrown by the co_await
  // above.
  co_return std::move(*out);
}

}  // namespace cubbyhold::services::webhook
