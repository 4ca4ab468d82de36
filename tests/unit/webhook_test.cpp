// What a webhook may reach and how its URL is read, and the signature its receiver checks.

#include "internal/services/webhook/webhook.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>
#include <string>
#include <vector>

#include "internal/services/reminders/keys.h"
#include "internal/services/webhook/address.h"

namespace cubbyhold::services::webhook {
namespace {

TEST(WebhookAddressTest, PrivateRangesAndTheirEdges) {
  struct Case {
    const char* address;
    bool is_private;
  };
  const std::vector<Case> cases = {
      {"0.0.0.0", true},
      {"0.255.255.255", true},
      {"1.0.0.0", false},
      {"9.255.255.255", false},
      {"10.0.0.0", true},
      {"10.255.255.255", true},
      {"11.0.0.0", false},
      {"100.63.255.255", false},
      {"100.64.0.0", true},
      {"100.127.255.255", true},
      {"100.128.0.0", false},
      {"126.255.255.255", false},
      {"127.0.0.1", true},
      {"127.255.255.254", true},
      {"128.0.0.0", false},
      {"169.253.255.255", false},
      {"169.254.0.1", true},
      {"169.255.0.0", false},
      {"172.15.255.255", false},
      {"172.16.0.0", true},
      {"172.31.255.255", true},
      {"172.32.0.0", false},
      {"192.167.255.255", false},
      {"192.168.0.1", true},
      {"192.169.0.0", false},
      {"8.8.8.8", false},
      {"::", true},
      {"::1", true},
      {"::2", true},
      {"fe80::1", true},
      {"febf::1", true},
      {"fec0::1", true},
      {"fc00::1", true},
      {"fdff::1", true},
      {"fe00::1", false},
      {"2001:db8::1", false},
      {"2606:4700::1111", false},
      {"::ffff:127.0.0.1", true},
      {"::ffff:10.1.2.3", true},
      {"::ffff:8.8.8.8", false},
      {"::127.0.0.1", true},
      {"::8.8.8.8", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // make_address throws on text that is no address, so a typing error in the table fails the
    // test.
    EXPECT_EQ(IsPrivateAddress(boost::asio::ip::make_address(c.address)), c.is_private);
  }
}

TEST(WebhookTargetTest, UrlsAsTheClientReadsThem) {
  struct Case {
    std::string url;
    std::string want;  // "tls host port target", or the error
  };
  // A missing or empty port becomes 443 or 80 by the scheme, and a missing path becomes "/". The
  // scheme is read in any case, but the host keeps its letters as written. IPv6 brackets are taken
  // off the host, and the query and its escapes are left alone. An error repeats the address, so
  // the user can see which one was meant.
  const std::vector<Case> cases = {
      {"https://ntfy.sh/anna", "1 ntfy.sh 443 /anna"},
      {"http://example.org", "0 example.org 80 /"},
      {"HTTP://Example.org:8080/a/b?x=1&y=%20", "0 Example.org 8080 /a/b?x=1&y=%20"},
      {"http://[::1]:9/hook", "0 ::1 9 /hook"},
      {"http://127.0.0.1:/x", "0 127.0.0.1 80 /x"},
      {"ftp://example.org/", "not an http or https address: ftp://example.org/"},
      {"https:///path", "not an http or https address: https:///path"},
      {"example.org/hook", "not an http or https address: example.org/hook"},
      {"https://user:pw@example.org/",
       "a user name in the address is not supported: https://user:pw@example.org/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto t = ParseTarget(c.url);
    // Success and failure are flattened into one string, so one column of the table covers both;
    // to_string turns the tls flag into 1 or 0.
    const std::string got =
        t ? std::to_string(t->tls) + " " + t->host + " " + t->port + " " + t->target
          : t.error().message;
    EXPECT_EQ(got, c.want);
  }
}

TEST(WebhookAnswerTest, TheTextKeepsTheReasonAndARefusalsBody) {
  // The body appears only with a refusal: "queued" is dropped here, while "slow down" follows the
  // 429 below. Without a reason the code stands alone, with no trailing space.
  EXPECT_EQ((Answer{200, "OK", "queued"}).Text(), "200 OK");
  EXPECT_EQ((Answer{204, "", ""}).Text(), "204");
  EXPECT_EQ((Answer{429, "Too Many Requests", "slow down"}).Text(),
            "429 Too Many Requests: slow down");
  // A redirect is no delivery, so a 301 does not count as accepted.
  EXPECT_FALSE((Answer{301, "Moved Permanently", ""}).Accepted());
}

TEST(WebhookSecretTest, SignaturesAreHmacSha256OfTheBodyAndSecretsDependOnKeyUserAndNonce) {
  // RFC 4231, test case 2.
  EXPECT_EQ(reminders::WebhookSecrets::Signature("Jefe", "what do ya want for nothing?"),
            "sha256=5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  const reminders::WebhookSecrets secrets("token key");
  // Derived from the key, the user and the nonce: the same three must give the same secret again,
  // or signatures would stop matching. The comparisons below change one of them at a time, so an
  // input left out of the derivation makes exactly its own line fail.
  const std::string secret = secrets.Secret(7, "nonce");
  EXPECT_EQ(secret.size(), 43u);
  EXPECT_EQ(secrets.Secret(7, "nonce"), secret);
  EXPECT_NE(secrets.Secret(8, "nonce"), secret);
  EXPECT_NE(secrets.Secret(7, "nonce2"), secret);
  EXPECT_NE(reminders::WebhookSecrets("another key").Secret(7, "nonce"), secret);
}

}  // namespace
}  // namespace cubbyhold::services::webhook
