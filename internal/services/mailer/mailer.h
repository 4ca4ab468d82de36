#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/base/result.h"

namespace prometheus {
class Counter;
}

namespace cubbyhold::services::mailer {

using base::Result;

// What the mail sender needs of the configuration.
template <class E>
concept Env = requires(const E& e) {
  { e.SMTPHost() } -> std::convertible_to<std::string>;
  { e.SMTPPort() } -> std::convertible_to<std::string>;
  { e.SMTPUser() } -> std::convertible_to<std::string>;
  { e.SMTPPassword() } -> std::convertible_to<std::string>;
};

// How long a send may wait, so that an unresponsive mail server cannot hold the calling request
// for ever, which certificates it trusts besides the system's, and where the operator's mails
// are counted.
struct Options {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};  // resolving + connecting
  std::chrono::milliseconds reply_timeout{std::chrono::seconds(30)};    // each command's reply
  std::chrono::milliseconds send_timeout{std::chrono::seconds(60)};     // the whole transaction
  std::string extra_ca_file;              // PEM file of further trusted certificates; empty: none
  prometheus::Counter* sent = nullptr;    // null: not counted
  prometheus::Counter* failed = nullptr;  // null: not counted
};

// The mail sender. Disabled unless all four SMTP settings are given; a disabled sender's Send
// succeeds without doing anything.
class Service {
 public:
  // A disabled sender.
  Service() = default;
  // Trims the four settings; any of them empty afterwards gives a disabled sender.
  Service(std::string host, std::string port, std::string user, std::string password,
          Options options = {});

  bool IsEnabled() const { return isEnabled; }
  const std::string& Host() const { return host; }
  const std::string& Port() const { return port; }
  const std::string& User() const { return user; }
  const std::string& Password() const { return password; }

  // Delivers one plain-text mail from the configured user to `to` in one SMTP transaction:
  // STARTTLS when offered, LOGIN authentication after EHLO. Returns the first failure, with the
  // server's reply when it refused a step.
  boost::asio::awaitable<Result<void>> Send(std::string to, std::string subject,
                                            std::string body) const;
  // Delivers a message composed elsewhere (headers and body, as sent after DATA) in the same
  // transaction, without counting it among the operator's mails: the caller counts its own.
  // The server's reply to the message ("250 queued"); "" from a disabled sender.
  boost::asio::awaitable<Result<std::string>> SendComposed(std::string to,
                                                           std::string message) const;

 private:
  bool isEnabled = false;
  std::string host;
  std::string port;
  std::string user;
  std::string password;
  Options options;
};

// Never fails: incomplete settings give a disabled sender.
Result<Service> Init(const Env auto& env, Options options = {}) {
  return Service(env.SMTPHost(), env.SMTPPort(), env.SMTPUser(), env.SMTPPassword(),
                 std::move(options));
}

// What the SMTP client tells the authenticator about the server.
struct ServerInfo {
  std::string name;  // the host name as configured
  bool tls = false;  // whether the connection is protected by TLS
};

// The LOGIN authenticator for one send.
class mailerAuth {
 public:
  mailerAuth(std::string username, std::string password);

  // The mechanism name ("LOGIN", no initial response). Credentials travel in the clear only to
  // this machine itself.
  Result<std::string> Start(const ServerInfo& server) const;
  // The answer to one decoded server challenge; nullopt when there is nothing to send.
  Result<std::optional<std::string>> Next(std::string_view challenge, bool more) const;

 private:
  std::string username;
  std::string password;
};

mailerAuth GetMailerAuth(std::string username, std::string password);

}  // namespace cubbyhold::services::mailer
