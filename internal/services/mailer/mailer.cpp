/*
 * Sends mail over SMTP, one connection for each message. Service::Send checks the addresses,
 * composes the message and counts the outcome; SendComposed takes a finished message and spawns
 * the delivery on a strand of its own. There Deliver runs a Transaction's dialogue against its
 * watchdog, and whichever ends first decides the result. The dialogue keeps a fixed order:
 * greeting, EHLO or HELO, STARTTLS, AUTH, MAIL FROM, RCPT TO, DATA, QUIT. Failures travel back as
 * Result values, and the first one ends the dialogue.
 */
#include "internal/services/mailer/mailer.h"

#include <prometheus/counter.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cctype>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <variant>

#include "internal/base/base64.h"
#include "internal/base/text.h"
#include "internal/services/mailer/smtp.h"

namespace cubbyhold::services::mailer {

namespace asio = boost::asio;
using base::MakeError;

namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr std::string_view kSpace = " \t\r\n\v\f";

std::string Trim(std::string_view text) { return std::string(base::TrimAny(text, kSpace)); }

std::string Upper(std::string text) {
  // toupper is undefined for negative values, which a plain char can hold for bytes above 127,
  // hence the cast.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

Result<std::string> DecodeBase64(std::string_view encoded) {
  std::string text = Trim(encoded);
  auto bytes = base::Base64Decode(text);
  if (!bytes) return MakeError("smtp: malformed challenge: " + text);
  return std::move(*bytes);
}

// An address is sent inside a command line and a header line: a line break would start another.
Result<void> CheckAddresses(std::string_view to, std::string_view from) {
  if (HasLineBreak(to) || HasLineBreak(from)) {
    return MakeError("smtp: an address must not contain CR or LF");
  }
  return {};
}

std::string ComposeMessage(std::string_view to, std::string_view from, std::string_view subject,
                           std::string_view body) {
  std::string message;
  message.append("To: ").append(to).append(kCrlf);
  message.append("From: ").append(from).append(kCrlf);
  message.append("Subject: ").append(subject).append(kCrlf);
  message.append("Content-Type: text/plain; charset=\"UTF-8\"").append(kCrlf);
  // The empty line ends the headers; without it the body would be read as more of them.
  message.append(kCrlf);
  message.append(body).append(kCrlf);
  return message;
}

// The message as DATA carries it: every line end (CRLF, or a lone LF or CR) sent as CRLF, a dot
// at the start of a line doubled so that no line of the message can end the data early, and the
// end-of-data line.
std::string DataBlock(std::string_view message) {
  std::string out;
  // An estimate only, as the string still grows when needed: a sixteenth for added CRs and dots,
  // and 5 bytes for a closing CRLF and the end-of-data line.
  out.reserve(message.size() + message.size() / 16 + 5);
  bool lineStart = true;
  for (std::size_t i = 0; i < message.size(); ++i) {
    char c = message[i];
    if (c == '\r' || c == '\n') {
      // Steps over the LF of a CRLF pair, which would otherwise come out as two line ends.
      if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
      out.append(kCrlf);
      lineStart = true;
      continue;
    }
    // "a\n.b" goes out as "a", "..b" and the final ".", each ended by CRLF; the server takes the
    // added dot off again.
    if (lineStart && c == '.') out.push_back('.');
    out.push_back(c);
    lineStart = false;
  }
  // The end-of-data dot must stand on a line of its own. A message that already ends with a line
  // end gets no further one, and an empty message yields the dot line alone.
  if (!lineStart) out.append(kCrlf);
  out.append(".\r\n");
  return out;
}

// The keywords of the extensions an EHLO reply announces, upper-cased; its first line is the
// greeting.
std::set<std::string> Extensions(const Reply& ehlo) {
  std::set<std::string> keywords;
  std::string_view text = ehlo.text;
  // Starting at the first "\n" skips the greeting, so a one-line reply gives an empty set. On the
  // last line find returns npos, which makes substr take the rest and then ends the loop.
  // "mx\nSTARTTLS\nauth LOGIN PLAIN" gives STARTTLS and AUTH.
  for (auto lineEnd = text.find('\n'); lineEnd != std::string_view::npos;) {
    text.remove_prefix(lineEnd + 1);
    lineEnd = text.find('\n');
    std::string_view line = text.substr(0, lineEnd);
    keywords.insert(Upper(std::string(line.substr(0, line.find(' ')))));
  }
  return keywords;
}

// Everything one delivery needs, held as its own copies, so the coroutine does not refer to
// strings of the caller.
struct Delivery {
  std::string host, port, user, password;
  Options options;
  std::string to;
  std::string message;
};

// One SMTP transaction, run beside its watchdog on one strand.
class Transaction {
 public:
  Transaction(asio::any_io_executor executor, Delivery delivery)
      : delivery_(std::move(delivery)),
        connection_(executor),
        watchdog_(executor, delivery_.options.send_timeout) {}

  // The server's reply to the message, as "250 queued".
  asio::awaitable<Result<std::string>> Run();
  asio::awaitable<void> Watch() { return watchdog_.Run(); }
  std::string TimeoutMessage() const { return watchdog_.Message(); }

 private:
  // Sends one command line and reads its reply; the reply's code is not checked.
  asio::awaitable<Result<Reply>> Exchange(std::string line, std::string what);
  // Sends one command line and fails unless the reply's code lies in [lowest, highest].
  asio::awaitable<Result<Reply>> Expect(std::string line, std::string what, int lowest,
                                        int highest);
  asio::awaitable<Result<void>> Authenticate(std::string serverName);

  // Must stay ahead of watchdog_: members are initialised in the order of declaration, and the
  // watchdog takes its overall limit from delivery_.options.
  Delivery delivery_;
  Connection connection_;
  Watchdog watchdog_;
};

// The step starts before the write, so a single reply_timeout covers both sending the line and
// reading its reply. Callers pass the line without its CRLF.
asio::awaitable<Result<Reply>> Transaction::Exchange(std::string line, std::string what) {
  watchdog_.Step(delivery_.options.reply_timeout, "waiting for the reply to " + what);
  auto written = co_await connection_.Write(line + std::string(kCrlf));
  if (!written) co_return written.error();
  co_return co_await connection_.ReadReply();
}

asio::awaitable<Result<Reply>> Transaction::Expect(std::string line, std::string what, int lowest,
                                                   int highest) {
  auto reply = co_await Exchange(std::move(line), std::move(what));
  // A failed write or read passes through with its own error; only a reply outside the range is
  // turned into a refusal.
  if (reply && (reply->code < lowest || reply->code > highest)) co_return Refusal(*reply);
  co_return reply;
}

asio::awaitable<Result<void>> Transaction::Authenticate(std::string serverName) {
  auto auth = GetMailerAuth(delivery_.user, delivery_.password);
  // Tls() is asked at this point because Run has already done STARTTLS if it was offered. When
  // Start refuses the connection, no part of the credentials has been sent.
  auto mechanism = auth.Start(ServerInfo{std::move(serverName), connection_.Tls()});
  if (!mechanism) co_return mechanism.error();

  auto reply = co_await Exchange("AUTH " + *mechanism, "AUTH");
  // Each 334 carries a challenge and gets one answer, 235 ends the exchange with success, and any
  // other code is a refusal. In the usual course the challenge "Username:" is answered with the
  // user, "Password:" with the password, and then 235 arrives.
  for (;;) {
    if (!reply) co_return reply.error();
    if (reply->code == 235) {
      auto last = auth.Next(reply->text, false);
      if (!last) co_return last.error();
      co_return Result<void>{};
    }
    if (reply->code != 334) co_return Refusal(*reply);

    auto challenge = DecodeBase64(reply->text);
    // A challenge that does not decode is treated like one that Next rejects, so both reach the
    // cancellation below.
    auto answer = challenge ? auth.Next(*challenge, true)
                            : Result<std::optional<std::string>>(challenge.error());
    if (!answer) {
      // Cancels the exchange; the send has failed whatever the server answers.
      (void)co_await Exchange("*", "the cancelled AUTH");
      co_return answer.error();
    }
    reply = co_await Exchange(base::Base64Encode(answer->value_or("")), "the AUTH answer");
  }
}

asio::awaitable<Result<std::string>> Transaction::Run() {
  const Options& options = delivery_.options;
  // An address literal may be written in brackets, as in a URL: "[::1]".
  std::string host = delivery_.host;
  // The bare form is used from here on, for connecting, for the TLS check and for
  // mailerAuth::Start, which knows the local address as "::1" without brackets. The size test
  // leaves "[]" as it is.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }

  watchdog_.Step(options.connect_timeout, "connecting to " + host + ":" + delivery_.port);
  auto connected = co_await connection_.Connect(host, delivery_.port);
  if (!connected) co_return connected.error();
  watchdog_.Step(options.reply_timeout, "waiting for the greeting");
  auto greeting = co_await connection_.ReadReply();
  if (!greeting) co_return greeting.error();
  if (greeting->code != 220) co_return Refusal(*greeting);

  // HELO when the server refuses EHLO.
  auto ehlo = co_await Exchange("EHLO localhost", "EHLO");
  if (!ehlo) co_return ehlo.error();
  // This is why EHLO goes through Exchange and not Expect: a refusal here leads to HELO instead of
  // ending the send.
  bool extended = ehlo->code == 250;
  std::set<std::string> extensions;
  if (extended) {
    extensions = Extensions(*ehlo);
  } else {
    auto helo = co_await Expect("HELO localhost", "HELO", 250, 250);
    if (!helo) co_return helo.error();
  }

  // TLS when offered; the extensions are announced afresh over it.
  if (extensions.contains("STARTTLS")) {
    auto ready = co_await Expect("STARTTLS", "STARTTLS", 220, 220);
    if (!ready) co_return ready.error();
    watchdog_.Step(options.reply_timeout, "in the TLS handshake");
    auto secured = co_await connection_.StartTls(host, options.extra_ca_file);
    if (!secured) co_return secured.error();
    // The list from before the handshake is replaced, not merged, since a server may offer AUTH
    // only under TLS. There is no fallback to HELO this time.
    ehlo = co_await Expect("EHLO localhost", "EHLO", 250, 250);
    if (!ehlo) co_return ehlo.error();
    extensions = Extensions(*ehlo);
  }

  // LOGIN, which a server that accepted EHLO must offer; after HELO there is no AUTH.
  if (extended) {
    if (!extensions.contains("AUTH")) co_return MakeError("smtp: the server does not offer AUTH");
    auto authenticated = co_await Authenticate(host);
    if (!authenticated) co_return authenticated.error();
  }

  // The body may hold 8-bit UTF-8 text.
  std::string mailFrom = "MAIL FROM:<" + delivery_.user + ">";
  // The parameters are added only when announced, because a server may refuse a MAIL FROM with
  // parameters it does not know.
  if (extensions.contains("8BITMIME")) mailFrom += " BODY=8BITMIME";
  if (extensions.contains("SMTPUTF8")) mailFrom += " SMTPUTF8";
  auto sender = co_await Expect(std::move(mailFrom), "MAIL FROM", 250, 250);
  if (!sender) co_return sender.error();
  // 251 also accepts the recipient: the server will forward the mail.
  auto recipient = co_await Expect("RCPT TO:<" + delivery_.to + ">", "RCPT TO", 250, 251);
  if (!recipient) co_return recipient.error();

  auto data = co_await Expect("DATA", "DATA", 354, 354);
  if (!data) co_return data.error();
  // The message does not go through Exchange, as DataBlock already supplies the last CRLF. One
  // reply_timeout has to cover sending the whole message and the wait for the server's verdict.
  watchdog_.Step(options.reply_timeout, "waiting for the reply to the message");
  auto written = co_await connection_.Write(DataBlock(delivery_.message));
  if (!written) co_return written.error();
  auto accepted = co_await connection_.ReadReply();
  if (!accepted) co_return accepted.error();
  if (accepted->code != 250) co_return Refusal(*accepted);

  auto quit = co_await Expect("QUIT", "QUIT", 221, 221);
  if (!quit) co_return quit.error();
  co_return std::to_string(accepted->code) + " " + accepted->text;
}

asio::awaitable<Result<std::string>> Deliver(Delivery delivery) {
  using namespace asio::experimental::awaitable_operators;
  Transaction transaction(co_await asio::this_coro::executor, std::move(delivery));
  // The operator || cancels the side that is still running when the other finishes. A Result
  // holding an error also counts as finished, so a refused step ends the watchdog at once. Index 1
  // means that the watchdog came first, and its message names the step that was under way.
  auto outcome = co_await (transaction.Run() || transaction.Watch());
  if (outcome.index() == 1) co_return MakeError(transaction.TimeoutMessage());
  co_return std::get<0>(std::move(outcome));
}

// co_spawn hands over only default-constructible results.
asio::awaitable<void> DeliverInto(Delivery delivery, std::optional<Result<std::string>>* out) {
  *out = co_await Deliver(std::move(delivery));
}

}  // namespace

// The members are filled only once all four trimmed settings are known to be non-empty, so a
// disabled sender shows empty strings and not a partial set. The options are kept either way.
Service::Service(std::string smtpHost, std::string smtpPort, std::string smtpUser,
                 std::string smtpPassword, Options smtpOptions)
    : options(std::move(smtpOptions)) {
  std::string trimmedHost = Trim(smtpHost);
  std::string trimmedPort = Trim(smtpPort);
  std::string trimmedUser = Trim(smtpUser);
  std::string trimmedPassword = Trim(smtpPassword);
  if (trimmedHost.empty() || trimmedPort.empty() || trimmedUser.empty() ||
      trimmedPassword.empty()) {
    return;
  }
  isEnabled = true;
  host = std::move(trimmedHost);
  port = std::move(trimmedPort);
  user = std::move(trimmedUser);
  password = std::move(trimmedPassword);
}

asio::awaitable<Result<void>> Service::Send(std::string to, std::string subject,
                                            std::string body) const {
  if (!isEnabled) co_return Result<void>{};
  // The check comes first because both addresses go into header lines. A mail rejected here
  // returns before the counters and shows up in neither of them.
  if (auto checked = CheckAddresses(to, user); !checked) co_return checked;
  std::string message = ComposeMessage(to, user, subject, body);
  auto delivered = co_await SendComposed(std::move(to), std::move(message));
  // The outcome picks the counter, and a null pointer means that this outcome is not counted.
  if (prometheus::Counter* counter = delivered ? options.sent : options.failed) {
    counter->Increment();
  }
  if (!delivered) co_return delivered.error();
  co_return Result<void>{};
}

asio::awaitable<Result<std::string>> Service::SendComposed(std::string to,
                                                           std::string message) const {
  if (!isEnabled) co_return std::string();
  if (auto checked = CheckAddresses(to, user); !checked) co_return checked.error();
  Delivery delivery{host, port, user, password, options, std::move(to), std::move(message)};
  // The dialogue and its watchdog share one strand, whatever executor the caller runs on.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  std::optional<Result<std::string>> out;
  // out lives in this coroutine's frame, which stays suspended until DeliverInto has finished, so
  // the pointer remains valid. An exception from the delivery is rethrown here, before the empty
  // optional could be read.
  co_await asio::co_spawn(strand, DeliverInto(std::move(delivery), &out), asio::use_awaitable);
  co_return std::move(*out);
}

mailerAuth::mailerAuth(std::string name, std::string secret)
    : username(std::move(name)), password(std::move(secret)) {}

Result<std::string> mailerAuth::Start(const ServerInfo& server) const {
  bool local = server.name == "localhost" || server.name == "127.0.0.1" || server.name == "::1";
  if (!server.tls && !local) return MakeError("unencrypted connection");
  return std::string("LOGIN");
}

// Authenticate passes more as false after the final 235, when no answer is due. Otherwise the
// prompt is trimmed, loses one trailing colon and is lower-cased, so "Username:" and "USERNAME"
// both get the user name. Any other prompt is an error, not a guess at which credential is wanted.
Result<std::optional<std::string>> mailerAuth::Next(std::string_view challenge, bool more) const {
  if (!more) return std::optional<std::string>();
  std::string text = Trim(challenge);
  if (text.ends_with(':')) text.pop_back();
  text = base::AsciiLower(text);
  if (text == "username") return std::optional<std::string>(username);
  if (text == "password") return std::optional<std::string>(password);
  return MakeError("unexpected server challenge: " + text);
}

mailerAuth GetMailerAuth(std::string username, std::string password) {
  return mailerAuth(std::move(username), std::move(password));
}

}  // namespace cubbyhold::services::mailer
