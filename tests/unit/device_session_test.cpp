/*
 * Checks the helpers behind device sessions: making and recognising secrets, hashing them, reading
 * and writing the cookie, cleaning device labels, and deciding whether a request came over HTTPS
 * and what origin a URL has. Most of the tests walk a table of inputs and wanted answers. They
 * need no server or database and share no state.
 */
#include "internal/services/auth/device_session.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/api/device/request.h"

namespace cubbyhold::services::auth {
namespace {

using boost::asio::ip::make_address;

// Each new secret must pass the form check that incoming ones have to pass. A set drops
// duplicates, so 100 entries at the end mean 100 different secrets.
TEST(DeviceSessionTest, SecretsAreFreshAndOfTheirForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto secret = NewSessionSecret();
    ASSERT_TRUE(secret.ok());
    EXPECT_TRUE(IsSessionSecretForm(*secret)) << *secret;
    seen.insert(*secret);
  }
  EXPECT_EQ(seen.size(), 100u);
  for (const char* text : {"", "abc", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                           "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                           "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-a"}) {
    EXPECT_FALSE(IsSessionSecretForm(text)) << text;
  }
}

// The digest is written as 64 lower-case hex digits, so stored digests can be compared as plain
// text.
TEST(DeviceSessionTest, Sha256HexIsTheStandardDigest) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Names are matched whole and by case, the first match wins across headers, and quotes round the
// value are removed. A bare name without "=" is no cookie, while "cubbyhold_session=" is one with
// an empty value.
TEST(DeviceSessionTest, FindsTheNamedCookie) {
  struct Case {
    std::vector<std::string_view> headers;
    std::optional<std::string_view> want;
  } cases[] = {
      {{}, std::nullopt},
      {{"cubbyhold_session=abc"}, "abc"},
      {{"theme=dark; cubbyhold_session=abc; x=y"}, "abc"},
      {{"theme=dark;cubbyhold_session=\"abc\""}, "abc"},
      {{"theme=dark", "cubbyhold_session=abc"}, "abc"},
      {{"cubbyhold_session=first; cubbyhold_session=second"}, "first"},
      {{"Cubbyhold_Session=abc"}, std::nullopt},
      {{"xcubbyhold_session=abc"}, std::nullopt},
      {{"cubbyhold_session"}, std::nullopt},
      {{"cubbyhold_session="}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindCookie(c.headers, kSessionCookie), c.want)
        << (c.headers.empty() ? "(none)" : c.headers.front());
  }
}

// Blanks at the ends go, a tab inside becomes a space, and an invalid byte is dropped, which
// leaves the two spaces that stood round it. The bound of 120 counts bytes, not characters.
TEST(DeviceSessionTest, DeviceLabelsAreTrimmedCleanAndBounded) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"  Phone ", "Phone"},
      {"Anna's\tphone\n", "Anna's phone"},
      {"bad \xff byte", "bad  byte"},
      {std::string(200, 'x'), std::string(120, 'x')},
      // A character is never cut: "ж" is two bytes and the 120th would be its first.
      {std::string(119, 'x') + "ж", std::string(119, 'x')},
      {"\x01\x02", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DeviceLabel(c.text), c.want) << c.text;
}

// Loopback peers count as trusted without being listed, and an IPv4 address mapped into IPv6
// counts as the address itself. With several values, in one header or more, the last decides:
// "https, http" is not HTTPS. An unlisted peer is not believed at all.
TEST(DeviceSessionTest, HttpsOnlyWhenATrustedProxySaysSo) {
  const std::vector<boost::asio::ip::address> trusted = {make_address("192.0.2.7")};
  struct Case {
    const char* peer;
    std::vector<std::string_view> proto;
    bool want;
  } cases[] = {
      {"127.0.0.1", {}, false},
      {"127.0.0.1", {"https"}, true},
      {"::1", {" HTTPS "}, true},
      {"::ffff:192.0.2.7", {"https"}, true},
      {"192.0.2.7", {"http", "https"}, true},
      {"192.0.2.7", {"https", "http"}, false},
      {"192.0.2.7", {"http, https"}, true},
      {"192.0.2.7", {"https, http"}, false},
      {"198.51.100.1", {"https"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ForwardedHttps(make_address(c.peer), c.proto, trusted), c.want) << c.peer;
  }
}

// Max-Age is in seconds: 15552000 is 180 days. The clearing cookie must repeat the name and the
// path, since a browser replaces a cookie only when they agree, and Max-Age=0 then makes it
// expire.
TEST(DeviceSessionTest, CookieAttributes) {
  EXPECT_EQ(SessionCookie("s3cret", false),
            "cubbyhold_session=s3cret; Max-Age=15552000; Path=/auth; HttpOnly; SameSite=Strict");
  EXPECT_EQ(SessionCookie("s3cret", true),
            "cubbyhold_session=s3cret; Max-Age=15552000; Path=/auth; HttpOnly; SameSite=Strict; "
            "Secure");
  EXPECT_EQ(ClearedSessionCookie(false),
            "cubbyhold_session=; Max-Age=0; Path=/auth; HttpOnly; SameSite=Strict");
}

// The origin is scheme, host and port in lower case, without the scheme's default port: 443 goes
// for https, 80 for http, and 8443 stays. Path, query and fragment are cut off. Another scheme, a
// user name, a missing scheme or a missing host gives the empty text.
TEST(DeviceSessionTest, OriginsOfUrls) {
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"https://home.example.org/inventory/", "https://home.example.org"},
      {"HTTPS://Home.Example.org:443/", "https://home.example.org"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://127.0.0.1:80?x", "http://127.0.0.1"},
      {"https://home.example.org:8443#top", "https://home.example.org:8443"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"ftp://home.example.org", ""},
      {"https://user@home.example.org", ""},
      {"home.example.org", ""},
      {"https://", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(api::device::OriginOf(c.url), c.want) << c.url;
}

}  // namespace
}  // namespace cubbyhold::services::auth
