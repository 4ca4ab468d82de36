/*
 * Carries an SMTP exchange over one TCP socket that can switch to TLS midway, and puts time limits
 * on it. Connect comes first; after that ReadReply and Write go through the TLS stream once
 * StartTls has created one, and through the bare socket before. Input gathers in buffer_, from
 * which ReadReply takes one line at a time until the reply is complete. Network failures come back
 * as error results that carry the system's message. On the timing side, Step moves a single
 * deadline, Run waits for it and Message tells which limit it stood for.
 */
#include "internal/services/mailer/smtp.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <string_view>
#include <utility>

namespace cubbyhold::services::mailer {

namespace asio = boost::asio;
using asio::ip::tcp;
using base::MakeError;
using base::Result;

namespace {

// Puts the error code into the awaited tuple instead of throwing it, so the functions below can
// turn it into an error result.
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// Replies are short; the bounds keep a misbehaving server from filling the memory.
constexpr std::size_t kMaxLine = 4096;
// Counted over all lines of one reply, line ends included: 65536 bytes pass, one more fails.
constexpr std::size_t kMaxReply = 64 * 1024;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

base::Error Refusal(const Reply& reply) {
  return MakeError(std::to_string(reply.code) + " " + reply.text);
}

Connection::Connection(asio::any_io_executor executor) : socket_(std::move(executor)) {}

asio::awaitable<Result<void>> Connection::Connect(std::string host, std::string port) {
  tcp::resolver resolver(socket_.get_executor());
  auto [resolveError, endpoints] = co_await resolver.async_resolve(host, port, kUseTuple);
  if (resolveError) {
    co_return MakeError("smtp: resolving " + host + ": " + resolveError.message());
  }
  // Tries each address in turn, so a name with an IPv6 and an IPv4 address reaches either.
  auto [connectError, endpoint] = co_await asio::async_connect(socket_, endpoints, kUseTuple);
  if (connectError) {
    co_return MakeError("smtp: connecting to " + host + ":" + port + ": " + connectError.message());
  }
  co_return Result<void>{};
}

// The size returned runs up to and including the first '\n'. buffer_ may hold more than that, so
// the caller must remove exactly that many bytes before the next call.
asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> Connection::ReadLine() {
  auto buffer = asio::dynamic_buffer(buffer_, kMaxLine);
  if (tls_) co_return co_await asio::async_read_until(*tls_, buffer, '\n', kUseTuple);
  co_return co_await asio::async_read_until(socket_, buffer, '\n', kUseTuple);
}

asio::awaitable<Result<Reply>> Connection::ReadReply() {
  Reply reply;
  std::size_t total = 0;
  for (bool first = true;; first = false) {
    auto [error, size] = co_await ReadLine();
    // The buffer reached kMaxLine bytes without a '\n' among them.
    if (error == asio::error::not_found) co_return MakeError("smtp: reply line too long");
    if (error) co_return MakeError("smtp: reading the reply: " + error.message());
    // Bytes after this line stay in buffer_, where the next ReadLine looks before it reads from
    // the network.
    std::string line = buffer_.substr(0, size);
    buffer_.erase(0, size);
    total += size;
    if (total > kMaxReply) co_return MakeError("smtp: reply too long");

    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // "250-first line", ..., "250 last line"; a bare "250" ends a reply too.
    bool wellFormed = line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) &&
                      IsDigit(line[2]) && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
    if (!wellFormed) co_return MakeError("smtp: malformed reply: " + line);
    int code = std::stoi(line.substr(0, 3));
    // All lines of a reply must carry one code: "250-a" followed by "550 b" is refused.
    if (!first && code != reply.code) co_return MakeError("smtp: malformed reply: " + line);
    reply.code = code;
    // "250-a", "250-", "250 b" give "a\n\nb": a line without text still adds its separator.
    if (!first) reply.text += '\n';
    if (line.size() > 4) reply.text += line.substr(4);
    if (line.size() == 3 || line[3] == ' ') co_return reply;
  }
}

// Taking bytes by value keeps them in the coroutine's frame while the asynchronous write points
// into them. No line end is added here.
asio::awaitable<Result<void>> Connection::Write(std::string bytes) {
  boost::system::error_code error;
  if (tls_) {
    std::tie(error, std::ignore) =
        co_await asio::async_write(*tls_, asio::buffer(bytes), kUseTuple);
  } else {
    std::tie(error, std::ignore) =
        co_await asio::async_write(socket_, asio::buffer(bytes), kUseTuple);
  }
  if (error) co_return MakeError("smtp: writing: " + error.message());
  co_return Result<void>{};
}

asio::awaitable<Result<void>> Connection::StartTls(std::string host, std::string extraCaFile) {
  // Anything the server sent after its 220 would be read as if it had come over TLS.
  if (!buffer_.empty()) co_return MakeError("smtp: the server sent data before the TLS handshake");

  boost::system::error_code error;
  context_.emplace(asio::ssl::context::tls_client);
  context_->set_default_verify_paths(error);
  if (error) co_return MakeError("smtp: loading the trusted certificates: " + error.message());
  if (!extraCaFile.empty()) {
    context_->load_verify_file(extraCaFile, error);
    if (error) co_return MakeError("smtp: loading " + extraCaFile + ": " + error.message());
  }
  // Must precede the creation of the stream, which takes its verify mode from the context.
  context_->set_verify_mode(asio::ssl::verify_peer);

  // Wraps socket_ by reference, so TLS runs over the same connection. From here on ReadLine and
  // Write use the stream and Tls() is true, even while the handshake is still to come.
  tls_.emplace(socket_, *context_);
  tls_->set_verify_callback(asio::ssl::host_name_verification(host));
  // Server name indication carries host names only, never address literals.
  asio::ip::make_address(host, error);
  // An error means that host did not parse as an address, so it is a name and gets sent.
  if (error && !SSL_set_tlsext_host_name(tls_->native_handle(), host.c_str())) {
    co_return MakeError("smtp: setting the TLS server name");
  }
  auto [handshakeError] = co_await tls_->async_handshake(asio::ssl::stream_base::client, kUseTuple);
  if (handshakeError) co_return MakeError("smtp: TLS handshake: " + handshakeError.message());
  co_return Result<void>{};
}

// The whole limit counts from construction, not from the start of Run, and applies alone until the
// first Step.
Watchdog::Watchdog(asio::any_io_executor executor, std::chrono::milliseconds whole)
    : timer_(std::move(executor)), whole_(whole), end_(std::chrono::steady_clock::now() + whole) {
  timer_.expires_at(end_);
}

void Watchdog::Step(std::chrono::milliseconds limit, std::string what) {
  what_ = std::move(what);
  auto stepEnd = std::chrono::steady_clock::now() + limit;
  // With 10 s of the whole left, a 30 s step ends with the whole after 10 s, and Message then
  // names that limit. A tie counts as the whole too.
  stepEndsWithWhole_ = end_ <= stepEnd;
  // Re-arming cancels the pending wait in Run, which then waits for the new expiry.
  timer_.expires_at(std::min(stepEnd, end_));
}

asio::awaitable<void> Watchdog::Run() {
  for (;;) {
    co_await timer_.async_wait(kUseTuple);
    // The transaction finished first and the operator || cancelled this wait.
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) co_return;
    // A Step may have moved the expiry while this wait was ending; an expiry still in the future
    // means another round.
    if (timer_.expiry() <= std::chrono::steady_clock::now()) co_return;
  }
}

std::string Watchdog::Message() const {
  if (stepEndsWithWhole_) {
    return "smtp: the send took longer than " + std::to_string(whole_.count()) + " ms (" + what_ +
           ")";
  }
  return "smtp: timed out " + what_;
}

}  // namespace cubbyhold::services::mailer
