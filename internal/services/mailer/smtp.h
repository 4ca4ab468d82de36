#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <tuple>

#include "internal/base/result.h"

namespace cubbyhold::services::mailer {

// One SMTP reply: its code and its text, the lines of a multi-line reply joined by "\n".
struct Reply {
  int code = 0;
  std::string text;
};

// The reply as the error of a refused step: "550 mailbox unavailable".
base::Error Refusal(const Reply& reply);

// The client side of one SMTP connection: plain TCP first, TLS after STARTTLS.
class Connection {
 public:
  explicit Connection(boost::asio::any_io_executor executor);

  boost::asio::awaitable<base::Result<void>> Connect(std::string host, std::string port);
  // Reads one complete reply, however many lines it has.
  boost::asio::awaitable<base::Result<Reply>> ReadReply();
  boost::asio::awaitable<base::Result<void>> Write(std::string bytes);
  // Call after the server's 220 to STARTTLS: the handshake checks the certificate chain against
  // the system's trusted roots (and extraCaFile when given) and the certificate against host.
  boost::asio::awaitable<base::Result<void>> StartTls(std::string host, std::string extraCaFile);
  bool Tls() const { return tls_.has_value(); }

 private:
  boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> ReadLine();

  boost::asio::ip::tcp::socket socket_;
  std::optional<boost::asio::ssl::context> context_;
  std::optional<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> tls_;
  std::string buffer_;  // bytes read past the last complete line
};

// Limits the time of each step of a transaction and of the transaction as a whole. Run it beside
// the transaction (awaitable operator ||): it returns once a limit is reached, which cancels
// whatever the transaction is waiting for. Both must run on one strand.
class Watchdog {
 public:
  Watchdog(boost::asio::any_io_executor executor, std::chrono::milliseconds whole);

  // Starts a step that may take up to limit (and no longer than the whole send has left).
  void Step(std::chrono::milliseconds limit, std::string what);
  boost::asio::awaitable<void> Run();
  // What the transaction was doing when the limit was reached.
  std::string Message() const;

 private:
  boost::asio::steady_timer timer_;
  std::chrono::milliseconds whole_;
  std::chrono::steady_clock::time_point end_;
  bool stepEndsWithWhole_ = true;
  std::string what_ = "starting";
};

}  // namespace cubbyhold::services::mailer
