// The mail sender against real SMTP peers: npm's smtp-server for STARTTLS, certificates and
// LOGIN as a real server speaks it, and a small scripted peer (tests/smtp/server.js) for the
// challenge texts and replies that smtp-server cannot be made to send.

#include "internal/services/mailer/mailer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/smtp_peer.h"

namespace cubbyhold::services::mailer {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

const std::string kUser = "ops@example.org";
// The inner space has to reach the peer intact: the recorded LOGIN answers are compared with this
// whole string.
const std::string kPassword = "s3cret pass";
const std::string kTo = "oncall@example.org";
const std::string kSubject = "AUTO - Cubbyhold error";

// Runs a command to its end; true when it exited with status 0.
bool Run(const std::vector<std::string>& argv) {
  pid_t pid = testing::SpawnFromPath(argv, -1);
  // Returning here matters beyond reporting the failure: waitpid with -1 waits for any child of
  // the process, so it could reap an unrelated one.
  if (pid < 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  // A command killed by a signal has no exit status, so WIFEXITED is asked before WEXITSTATUS is
  // read.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Self-signed certificates made for this run: one for localhost, one for another host name.
struct Certificates {
  std::string error;  // empty when both were made
  // Paths of PEM files, not their contents. They are usable only while error is empty.
  std::string localhostKey, localhostCert, otherKey, otherCert;
};

// Makes the certificates on the first call and keeps them for the rest of the process, so openssl
// runs at most twice however many tests ask. A failure is stored instead of asserted, because the
// lambda returns a value; each caller therefore checks error before using the paths.
const Certificates& Certs() {
  static const Certificates certs = [] {
    Certificates c;
    std::string dirTemplate = (std::filesystem::temp_directory_path() / "mailer-test-XXXXXX");
    // mkdtemp replaces the XXXXXX in the string's own buffer, so the directory path may be read
    // from dirTemplate only after this call.
    if (mkdtemp(dirTemplate.data()) == nullptr) {
      c.error = "cannot make a temporary directory";
      return c;
    }
    std::filesystem::path dir = dirTemplate;
    // Writes both paths straight into the caller's fields, then runs openssl. The name serves as
    // file name and as common name.
    auto make = [&](const std::string& name, const std::string& subjectAltName, std::string& key,
                    std::string& cert) {
      key = dir / (name + ".key");
      cert = dir / (name + ".pem");
      // With -x509 the certificate signs itself, so the same file can later be given to the client
      // as its trusted issuer. -nodes leaves the key without a passphrase, which an unattended
      // peer could not enter.
      return Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                  "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert, "-days",
                  "2", "-subj", "/CN=" + name, "-addext", "subjectAltName=" + subjectAltName});
    };
    // The first certificate covers localhost; the second covers other.test alone, so a client that
    // connects to localhost must reject it even when it trusts the file.
    if (!make("localhost", "DNS:localhost,IP:127.0.0.1", c.localhostKey, c.localhostCert) ||
        !make("other.test", "DNS:other.test", c.otherKey, c.otherCert)) {
      c.error = "openssl req failed: the tests need the openssl command";
    }
    return c;
  }();
  return certs;
}

using Peer = testing::SmtpPeer;
using testing::Events;
using testing::Texts;

// Turns the asynchronous send into a blocking call. The coroutine gets its own io_context, and
// run() returns once no work is left, so the future is ready when get() is called. The service is
// used by reference, which is fine for a temporary because it lives until this call returns. An
// exception from the coroutine would be rethrown by get().
Result<void> SendMail(const Service& service, std::string body, std::string to = kTo) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, service.Send(std::move(to), kSubject, std::move(body)),
                                      boost::asio::use_future);
  io.run();
  return future.get();
}

// The exact header block expected in front of each delivered body, including the blank line that
// ends it. It names kTo, so it fits only mails sent to the default recipient.
std::string Header() {
  return "To: " + kTo + "\r\nFrom: " + kUser + "\r\nSubject: " + kSubject +
         "\r\nContent-Type: text/plain; charset=\"UTF-8\"\r\n\r\n";
}

// Settings source held in plain strings. The brace lists below fill it by position: host, port,
// user, password. The same type also carries the expected field values of a case.
struct FakeEnv {
  std::string host, port, user, password;
  std::string SMTPHost() const { return host; }
  std::string SMTPPort() const { return port; }
  std::string SMTPUser() const { return user; }
  std::string SMTPPassword() const { return password; }
};
// Stops the build here, with a short message, if the getters no longer match what the concept asks
// for.
static_assert(Env<FakeEnv>);

// Init succeeds even with a setting missing; the result is then a disabled service. In that state
// all four fields read as empty, not just the missing one, which the empty expected FakeEnv
// checks.
TEST(MailerInit, TrimsSettingsAndDisablesWhenOneIsMissing) {
  struct Case {
    FakeEnv env;
    bool enabled;
    FakeEnv fields;
  };
  // "\t587 " must come out as "587", while a password of three spaces trims to nothing and counts
  // as missing, the same as an empty host.
  const std::vector<Case> cases = {
      {{" mail.example.org ", "\t587 ", " ops@example.org", "secret \n"},
       true,
       {"mail.example.org", "587", "ops@example.org", "secret"}},
      {{"mail.example.org", "587", "ops@example.org", "   "}, false, {}},
      {{"", "587", "ops@example.org", "secret"}, false, {}},
      {{"mail.example.org", " ", "ops@example.org", "secret"}, false, {}},
      {{"mail.example.org", "587", "", "secret"}, false, {}},
  };
  for (const auto& c : cases) {
    auto service = Init(c.env);
    ASSERT_TRUE(service.ok());
    EXPECT_EQ(service->IsEnabled(), c.enabled) << c.env.host << "/" << c.env.password;
    EXPECT_EQ(service->Host(), c.fields.host);
    EXPECT_EQ(service->Port(), c.fields.port);
    EXPECT_EQ(service->User(), c.fields.user);
    EXPECT_EQ(service->Password(), c.fields.password);
  }
}

TEST(MailerAuth, StartRefusesCleartextToAnotherHost) {
  struct Case {
    std::string name;
    bool tls;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"localhost", false, true},
      {"127.0.0.1", false, true},
      {"::1", false, true},
      {"mail.example.org", true, true},
      {"mail.example.org", false, false},
      {"localhost.", false, false},
      {"127.0.0.2", false, false},
  };
  auto auth = GetMailerAuth(kUser, kPassword);
  for (const auto& c : cases) {
    auto mechanism = auth.Start(ServerInfo{c.name, c.tls});
    if (c.allowed) {
      ASSERT_TRUE(mechanism.ok()) << c.name;
      EXPECT_EQ(*mechanism, "LOGIN");
    } else {
      ASSERT_FALSE(mechanism.ok()) << c.name;
      EXPECT_EQ(mechanism.error().message, "unencrypted connection");
    }
  }
}

// With false as the second argument, even a username challenge yields an empty optional inside a
// successful result, so the user name is not given out.
TEST(MailerAuth, NextAnswersNothingOnceAccepted) {
  auto answer = GetMailerAuth(kUser, kPassword).Next("Username:", false);
  ASSERT_TRUE(answer.ok());
  EXPECT_FALSE(answer->has_value());
}

// The peer really runs and offers LOGIN, so a sender that ignored its disabled state would leave
// events behind. The blank password disables a Service built directly, without going through Init.
TEST(MailerSend, DisabledSenderSucceedsWithoutConnecting) {
  Peer peer;
  ASSERT_EQ(peer.Start({{"kind", "scripted"}, {"ehlo", {"peer", "AUTH LOGIN"}}}), "");
  Service service("localhost", peer.Port(), kUser, "   ");
  ASSERT_FALSE(service.IsEnabled());
  EXPECT_TRUE(SendMail(service, "boom").ok());
  EXPECT_TRUE(peer.Stop().empty());
}

// Put unchanged into RCPT TO, this recipient would close the angle bracket and start a second
// command. The empty event list shows that the refusal comes before the first command is sent.
TEST(MailerSend, RefusesALineBreakInTheRecipient) {
  Peer peer;
  ASSERT_EQ(peer.Start({{"kind", "scripted"}, {"ehlo", {"peer", "AUTH LOGIN"}}}), "");
  auto sent = SendMail(Service("localhost", peer.Port(), kUser, kPassword), "boom",
                       "a@example.org>\r\nRCPT TO:<b@example.org");
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().message, "smtp: an address must not contain CR or LF");
  EXPECT_TRUE(peer.Stop().empty());
}

// Each case talks to a new peer and compares three separate records: the command lines, the
// answers to the LOGIN challenges and the raw message data. Since answers are kept apart from
// commands, fullDialogue contains none of them.
TEST(MailerSend, ScriptedDialogues) {
  const std::vector<std::string> fullDialogue = {
      "EHLO localhost",        "AUTH LOGIN", "MAIL FROM:<" + kUser + ">",
      "RCPT TO:<" + kTo + ">", "DATA",       "QUIT"};
  const json::array authLogin = {"peer greets localhost", "AUTH LOGIN"};
  struct Case {
    std::string name;
    std::string host;
    json::value ehlo;  // null refuses EHLO
    json::array challenges;
    // When empty, the option is left out of the peer's settings and the peer uses its own reply.
    std::string authReply;
    std::string error;  // "" for success
    std::vector<std::string> lines;
    std::vector<std::string> answers;
  };
  // Challenges match without regard to case, outer spaces or the colon: "  PASSWORD:  " still gets
  // the password. "Realm:" is reported as "realm" and cancelled with "*", the SASL way to abandon
  // an exchange. A refused EHLO falls back to HELO and sends without logging in, whereas an
  // accepted EHLO that lacks AUTH is an error. The failing cases end without QUIT.
  const std::vector<Case> cases = {
      {"capitalised challenges",
       "localhost",
       authLogin,
       {"Username:", "Password:"},
       "",
       "",
       fullDialogue,
       {kUser, kPassword}},
      {"bare and padded challenges",
       "127.0.0.1",
       authLogin,
       {"username", "  PASSWORD:  "},
       "",
       "",
       fullDialogue,
       {kUser, kPassword}},
      {"unknown challenge",
       "localhost",
       authLogin,
       {"Realm:"},
       "",
       "unexpected server challenge: realm",
       {"EHLO localhost", "AUTH LOGIN"},
       {"*"}},
      {"credentials refused",
       "localhost",
       authLogin,
       {"Username:", "Password:"},
       "535 5.7.8 Authentication credentials invalid",
       "535 5.7.8 Authentication credentials invalid",
       {"EHLO localhost", "AUTH LOGIN"},
       {kUser, kPassword}},
      {"EHLO refused: HELO and no AUTH",
       "localhost",
       nullptr,
       {},
       "",
       "",
       {"EHLO localhost", "HELO localhost", "MAIL FROM:<" + kUser + ">", "RCPT TO:<" + kTo + ">",
        "DATA", "QUIT"},
       {}},
      {"no AUTH after EHLO",
       "localhost",
       json::array{"peer", "8BITMIME"},
       {},
       "",
       "smtp: the server does not offer AUTH",
       {"EHLO localhost"},
       {}},
      // Another host name for this machine's own address: LOGIN must not go out unencrypted.
      {"cleartext to a host other than localhost",
       "::ffff:127.0.0.1",
       authLogin,
       {},
       "",
       "unencrypted connection",
       {"EHLO localhost"},
       {}},
  };
  // A lone "." line and lines that start with dots must survive; lone LF and CR become CRLF.
  const std::string body = "first\n.\n..two\rlast";
  // Traced from the body: "." is doubled to "..", "..two" gains a dot and becomes "...two", and
  // "last" gets the line end it lacked. The final "." line is the end marker of DATA, not part of
  // the text.
  const std::string wire = Header() + "first\r\n..\r\n...two\r\nlast\r\n.\r\n";

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::object options = {{"kind", "scripted"}, {"ehlo", c.ehlo}};
    if (!c.challenges.empty()) options["challenges"] = c.challenges;
    if (!c.authReply.empty()) options["authReply"] = c.authReply;
    Peer peer;
    ASSERT_EQ(peer.Start(options), "");
    auto sent = SendMail(Service(c.host, peer.Port(), kUser, kPassword), body);
    // The peer is stopped before the checks, because an ASSERT leaves the test at once.
    auto events = peer.Stop();

    if (c.error.empty()) {
      EXPECT_TRUE(sent.ok()) << sent.error().message;
      EXPECT_EQ(Texts(events, "data", "raw"), std::vector<std::string>{wire});
    } else {
      ASSERT_FALSE(sent.ok());
      EXPECT_EQ(sent.error().message, c.error);
      // A failed send must not have handed over any message text.
      EXPECT_TRUE(Events(events, "data").empty());
    }
    EXPECT_EQ(Texts(events, "line", "line"), c.lines);
    EXPECT_EQ(Texts(events, "answer", "text"), c.answers);
  }
}

TEST(MailerSend, DeliversOverStartTlsWithLogin) {
  const auto& certs = Certs();
  ASSERT_EQ(certs.error, "");
  Peer peer;
  ASSERT_EQ(peer.Start({{"kind", "smtp-server"},
                        {"starttls", true},
                        {"key", certs.localhostKey},
                        {"cert", certs.localhostCert},
                        {"user", kUser},
                        {"password", kPassword}}),
            "");
  Options options;
  // The served certificate is self-signed, so trusting that very file is what lets verification
  // succeed.
  options.extra_ca_file = certs.localhostCert;
  Service service("localhost", peer.Port(), kUser, kPassword, options);

  auto sent = SendMail(service, "boom\n.\n.hidden\r\nend");
  auto events = peer.Stop();

  EXPECT_TRUE(sent.ok()) << sent.error().message;
  auto auths = Events(events, "auth");
  // An ASSERT, since auths[0] below needs the element to exist.
  ASSERT_EQ(auths.size(), 1u);
  EXPECT_EQ(auths[0].at("method").as_string(), "LOGIN");
  EXPECT_EQ(auths[0].at("username").as_string(), kUser);
  EXPECT_EQ(auths[0].at("password").as_string(), kPassword);
  EXPECT_TRUE(auths[0].at("secure").as_bool());
  auto messages = Events(events, "message");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].at("from").as_string(), kUser);
  EXPECT_EQ(messages[0].at("to"), json::array{kTo});
  EXPECT_TRUE(messages[0].at("secure").as_bool());
  // smtp-server removes the doubled dots, so ".hidden" appears as written, unlike the raw record
  // of the scripted peer. The mixed LF and CRLF of the body have all become CRLF, and one was
  // added after "end".
  EXPECT_EQ(messages[0].at("raw").as_string(), Header() + "boom\r\n.\r\n.hidden\r\nend\r\n");
}

// The two cases separate the two halves of verification: the first certificate is trusted but
// names another host, the second names the right host but is not trusted. Either fault alone must
// end the send.
TEST(MailerSend, RefusesCertificatesItCannotVerify) {
  const auto& certs = Certs();
  ASSERT_EQ(certs.error, "");
  struct Case {
    std::string name;
    std::string key, cert;
    std::string trusted;
  };
  const std::vector<Case> cases = {
      {"trusted certificate for another host name", certs.otherKey, certs.otherCert,
       certs.otherCert},
      {"certificate for localhost from an unknown issuer", certs.localhostKey, certs.localhostCert,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer;
    ASSERT_EQ(peer.Start({{"kind", "smtp-server"},
                          {"starttls", true},
                          {"key", c.key},
                          {"cert", c.cert},
                          {"user", kUser},
                          {"password", kPassword}}),
              "");
    Options options;
    options.extra_ca_file = c.trusted;
    auto sent = SendMail(Service("localhost", peer.Port(), kUser, kPassword, options), "boom");
    auto events = peer.Stop();

    ASSERT_FALSE(sent.ok());
    EXPECT_NE(sent.error().message.find("certificate verify failed"), std::string::npos)
        << sent.error().message;
    // Verification fails during the TLS handshake, so the credentials have not been sent.
    EXPECT_TRUE(Events(events, "auth").empty());
  }
}

TEST(MailerSend, GivesUpOnAServerThatStopsAnswering) {
  const auto& certs = Certs();
  ASSERT_EQ(certs.error, "");
  struct Case {
    std::string name;
    json::object peer;
    // reply bounds the wait for one answer, whole bounds the entire send.
    std::chrono::milliseconds reply, whole;
    std::string error;
  };
  // Each case makes one limit short and leaves the other at 30 s, so the error text tells which
  // one fired. With 200 ms per reply the greeting wait itself expires; with 300 ms for the whole
  // send the message names that limit and the step it interrupted. In the TLS case the greeting,
  // STARTTLS and LOGIN must each be answered within 300 ms before the stall at MAIL.
  const std::vector<Case> cases = {
      {"no greeting",
       {{"kind", "scripted"}, {"silent", true}},
       200ms,
       30s,
       "smtp: timed out waiting for the greeting"},
      {"no greeting, whole send",
       {{"kind", "scripted"}, {"silent", true}},
       30s,
       300ms,
       "smtp: the send took longer than 300 ms (waiting for the greeting)"},
      {"no reply to MAIL FROM over TLS",
       {{"kind", "smtp-server"},
        {"starttls", true},
        {"key", certs.localhostKey},
        {"cert", certs.localhostCert},
        {"user", kUser},
        {"password", kPassword},
        {"stall", "mail"}},
       300ms,
       30s,
       "smtp: timed out waiting for the reply to MAIL FROM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer;
    ASSERT_EQ(peer.Start(c.peer), "");
    Options options;
    options.reply_timeout = c.reply;
    options.send_timeout = c.whole;
    // Matters only to the TLS case; the silent peers never get as far as a certificate.
    options.extra_ca_file = certs.localhostCert;
    auto sent = SendMail(Service("localhost", peer.Port(), kUser, kPassword, options), "boom");
    peer.Stop();

    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().message, c.error);
  }
}

}  // namespace
}  // namespace cubbyhold::services::mailer
