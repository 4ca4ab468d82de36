/*
 * Checks password hashing and checking, the issue and verification of login tokens, and the
 * reading of claims from a request. The synchronous password functions are tested directly, and
 * once more through the service, whose coroutines are run to their end on a private io_context.
 * Token tests pass a fixed time in wherever they can, so expiry is compared to the second without
 * waiting. Raw libxcrypt serves as the counterpart that shows which refusals come from the code
 * under test and not from the library.
 */
#include "internal/services/auth/auth.h"

#include <crypt.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

#include "internal/http/context.h"
#include "internal/services/auth/jwt.h"

namespace cubbyhold::services::auth {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;
using ::testing::MatchesRegex;

// The lane of the services whose tests hash nothing on it.
workers::Workers passwords(1);

// Runs the coroutine to its end. co_spawn wants a default-constructible result, so the value
// comes out through an optional.
template <class T>
T Await(boost::asio::awaitable<T> work) {
  // The context lives only for this call. `run()` returns once the coroutine has ended, so the
  // future is ready when it is asked.
  boost::asio::io_context io;
  std::optional<T> result;
  auto keep = [&]() -> boost::asio::awaitable<void> { result.emplace(co_await std::move(work)); };
  auto done = boost::asio::co_spawn(io, keep(), boost::asio::use_future);
  io.run();
  // Rethrows what the coroutine threw. It has to come before the dereference, since `result` is
  // still empty in that case.
  done.get();
  return std::move(*result);
}

// What libxcrypt itself makes of the password under the stored text, without our checks.
std::string RawCrypt(const std::string& password, const std::string& setting) {
  // `crypt_data` is tens of kilobytes, so it goes on the heap, and `make_unique` zeroes it, as
  // libxcrypt asks before first use. A null answer from `crypt_rn` becomes an empty text.
  auto data = std::make_unique<crypt_data>();
  const char* out = crypt_rn(password.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  return out ? out : "";
}

// Turns unpadded base64url back into bytes by way of the ordinary alphabet and padding that
// OpenSSL expects. A segment of 10 characters gets 2 of padding, decodes to 9 bytes, and is cut to
// 7.
std::string DecodeSegment(std::string segment) {
  for (char& c : segment) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  size_t padding = (4 - segment.size() % 4) % 4;
  segment.append(padding, '=');
  std::string out(segment.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(segment.data()),
                          static_cast<int>(segment.size()));
  // `EVP_DecodeBlock` counts the padding as zero bytes in its result, so they are taken off here.
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

// Empty parts are kept: "a..b" gives "a", "" and "b", and a text without a dot gives itself. A
// count of three parts therefore means exactly two dots.
std::vector<std::string> Split(const std::string& token) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t dot; (dot = token.find('.', start)) != std::string::npos; start = dot + 1) {
    parts.push_back(token.substr(start, dot - start));
  }
  parts.push_back(token.substr(start));
  return parts;
}

// Seven characters of prefix and cost, then 53 of salt and digest: 60 in all. New hashes must have
// cost 10, while the vector below has cost 5 and must still be accepted.
constexpr const char* kBcryptForm = R"(\$2a\$10\$[./A-Za-z0-9]{53})";
// A published bcrypt test vector: "U*U" under a cost-5 salt of C's.
const std::string kVector = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
const std::string kDes = "abJnggxhB/yWI";                       // crypt("password", "ab")
const std::string kMd5 = "$1$saltsalt$9xy1btjgzLYfb7hivXtC//";  // crypt("secret", "$1$saltsalt")

TEST(Password, HashTwiceGivesDifferentSaltsBothAccepted) {
  auto first = HashPasswordSync("correct horse");
  auto second = HashPasswordSync("correct horse");
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_THAT(*first, MatchesRegex(kBcryptForm));
  EXPECT_THAT(*second, MatchesRegex(kBcryptForm));
  // The same password twice must not give the same text, which holds only if each hash draws its
  // own salt.
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(CheckPasswordSync("correct horse", *first));
  EXPECT_TRUE(CheckPasswordSync("correct horse", *second));
  EXPECT_FALSE(CheckPasswordSync("correct horsE", *first));
}

TEST(Password, LengthLimitIs72Bytes) {
  const std::string longest(72, 'x');
  auto hash = HashPasswordSync(longest);
  ASSERT_TRUE(hash.ok()) << hash.error().message;
  EXPECT_TRUE(CheckPasswordSync(longest, *hash));

  // One byte over the limit, 73, must be refused outright and not cut to 72.
  auto refused = HashPasswordSync(longest + "x");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "bcrypt: password length exceeds 72 bytes");

  // libxcrypt reads only 72 bytes, so it would take the longer password as the same one.
  ASSERT_EQ(RawCrypt(longest + "x", *hash), *hash);
  EXPECT_FALSE(CheckPasswordSync(longest + "x", *hash));
}

TEST(Password, EmptyPasswordIsHashedAndAccepted) {
  auto hash = HashPasswordSync("");
  ASSERT_TRUE(hash.ok()) << hash.error().message;
  EXPECT_THAT(*hash, MatchesRegex(kBcryptForm));
  EXPECT_TRUE(CheckPasswordSync("", *hash));
  EXPECT_FALSE(CheckPasswordSync(" ", *hash));
  EXPECT_FALSE(CheckPasswordSync(*hash, ""));  // arguments swapped
}

// The explicit length 8 keeps the NUL and the tail in the string; built from the literal alone it
// would end at "U*U".
TEST(Password, NulBytesAreRefused) {
  const std::string with_nul("U*U\0tail", 8);
  auto refused = HashPasswordSync(with_nul);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "bcrypt: password contains a NUL byte");
  // Seen through a C string the password is "U*U", which matches.
  EXPECT_FALSE(CheckPasswordSync(with_nul, kVector));
}

TEST(Password, CheckTable) {
  // Overwrites as many characters as the prefix has, so the length stays 60 and only the version
  // or the cost changes. "$2b$" replaces four and keeps the cost 05; "$2a$03$" replaces seven.
  auto with_prefix = [](std::string hash, std::string_view prefix) {
    return hash.replace(0, prefix.size(), prefix);
  };
  std::string bad_char = kVector;
  // Index 30 lies behind the 7 characters of prefix and the 22 of salt, so only the digest part is
  // malformed.
  bad_char[30] = '*';
  struct Case {
    std::string name, password, hash;
    bool want;
  };
  const Case cases[] = {
      {"published vector", "U*U", kVector, true},
      {"wrong password", "U*U*", kVector, false},
      {"swapped arguments", kVector, "U*U", false},
      {"2b prefix", "U*U", with_prefix(kVector, "$2b$"), true},
      {"2y prefix", "U*U", with_prefix(kVector, "$2y$"), true},
      {"2x prefix", "U*U", with_prefix(kVector, "$2x$"), false},
      {"cost 03", "U*U", with_prefix(kVector, "$2a$03$"), false},
      {"cost 32", "U*U", with_prefix(kVector, "$2a$32$"), false},
      {"one character short", "U*U", kVector.substr(0, 59), false},
      {"one character long", "U*U", kVector + ".", false},
      {"character outside the alphabet", "U*U", bad_char, false},
      {"DES text", "password", kDes, false},
      {"MD5 text", "secret", kMd5, false},
      {"empty hash", "", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckPasswordSync(c.password, c.hash), c.want) << c.name;
  }
  // The foreign texts are genuine: only the format check keeps them out.
  EXPECT_EQ(RawCrypt("password", kDes), kDes);
  // Were these texts mistyped, the two refusals in the table would prove nothing; here the library
  // reproduces both from their passwords.
  EXPECT_EQ(RawCrypt("secret", kMd5), kMd5);
}

// The dummy must have the same form and cost as a real hash, so that checking against it takes the
// work of a real check, and the empty password must not match it.
TEST(Password, DummyHashHasTheFormThatGetsTheFullWork) {
  EXPECT_THAT(std::string(kDummyHash), MatchesRegex(kBcryptForm));
  EXPECT_FALSE(CheckPasswordSync("", kDummyHash));
}

TEST(Password, ServiceRunsOnTheWorkerPool) {
  // A lane of the test's own, joined when the test ends: OpenSSL's state in its threads is freed
  // as they end, before OpenSSL's own clean-up at exit.
  workers::Workers lane(2);
  // Declared after the lane it refers to, so it is destroyed first.
  Service service(lane, "key", 60);
  base::Result<std::string> hash = Await(service.GeneratePasswordHash("pw"));
  ASSERT_TRUE(hash.ok()) << hash.error().message;
  EXPECT_TRUE(Await(service.IsCorrectPassword("pw", *hash)));
  EXPECT_FALSE(Await(service.IsCorrectPassword(*hash, "pw")));

  // 80 bytes are over the limit of 72: the error must come back through the coroutine as a result
  // and not as an exception.
  base::Result<std::string> refused = Await(service.GeneratePasswordHash(std::string(80, 'p')));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, kPasswordTooLong);
}

// Supplies the settings that `Init` reads. It is filled as an aggregate, so the order of the
// fields matters: `FakeEnv{"s3cret", 3600}` sets key and lifetime and leaves the proxies empty.
struct FakeEnv {
  std::string JWTSecretKey() const { return key; }
  int64_t JWTLifetime() const { return lifetime; }
  const std::vector<boost::asio::ip::address>& TrustedProxies() const { return proxies; }
  std::string key;
  int64_t lifetime;
  std::vector<boost::asio::ip::address> proxies;
};

// A whole second; the tests add milliseconds to it to see that the fraction is dropped.
const system_clock::time_point kSecond{seconds(1'700'000'000)};

// Issued at 1700000000.7 with a lifetime of 3600, the token carries exp 1700003600: the fraction
// is cut before the lifetime is added. It holds at 1700003599 and is expired at 1700003600 itself.
TEST(Token, StructureAndExpiry) {
  Service service = Init(FakeEnv{"s3cret", 3600}, passwords);
  models::User user;
  user.Username = "al<i>ce \"x\"";
  auto token = service.GenerateToken(user, kSecond + milliseconds(700));
  ASSERT_TRUE(token.ok()) << token.error().message;

  auto parts = Split(*token);
  ASSERT_EQ(parts.size(), 3u);
  for (const auto& p : parts) EXPECT_THAT(p, MatchesRegex("[-_A-Za-z0-9]+"));
  EXPECT_EQ(DecodeSegment(parts[0]), R"({"alg":"HS256","typ":"JWT"})");
  // Compared as text, so the order of the keys and the escaping of the angle brackets are fixed as
  // well.
  EXPECT_EQ(DecodeSegment(parts[1]), R"({"exp":1700003600,"name":"al\u003ci\u003ece \"x\""})");

  auto claims = VerifyToken(*token, "s3cret", kSecond + seconds(3599));
  ASSERT_TRUE(claims.ok()) << claims.error().message;
  EXPECT_EQ(claims->at("name").as_string(), user.Username);
  auto late = VerifyToken(*token, "s3cret", kSecond + seconds(3600));
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message, "Token is expired");
}

// Lifetime 0 gives an exp equal to the second of issue, and -5 gives one five seconds earlier.
// Both tokens are still issued; it is their verification, at the same instant, that fails.
TEST(Token, ZeroOrNegativeLifetimeIsRefusedAtOnce) {
  for (int64_t lifetime : {0, -5}) {
    auto token =
        Service(passwords, "k", lifetime).GenerateToken(models::User{}, kSecond + milliseconds(1));
    ASSERT_TRUE(token.ok()) << token.error().message;
    auto verified = VerifyToken(*token, "k", kSecond + milliseconds(1));
    ASSERT_FALSE(verified.ok()) << lifetime;
    EXPECT_EQ(verified.error().message, "Token is expired");
  }
}

TEST(Token, UsesTheProcessClock) {
  models::User user;
  user.Username = "bob";
  // The clock is read on both sides of the call, so the test also passes when a second turns over
  // in between: exp must lie between the two readings plus 100.
  auto before = std::chrono::floor<seconds>(system_clock::now()).time_since_epoch().count();
  auto token = Service(passwords, "k", 100).GenerateToken(user);
  auto after = std::chrono::floor<seconds>(system_clock::now()).time_since_epoch().count();
  ASSERT_TRUE(token.ok()) << token.error().message;
  auto claims = boost::json::parse(DecodeSegment(Split(*token)[1])).as_object();
  EXPECT_GE(claims.at("exp").as_int64(), before + 100);
  EXPECT_LE(claims.at("exp").as_int64(), after + 100);
}

TEST(Token, Failures) {
  auto empty_key = Service(passwords, "", 60).GenerateToken(models::User{}, kSecond);
  EXPECT_FALSE(empty_key.ok());
  // The largest int64 plus the current second cannot be represented, so an error is expected and
  // not an exp that wrapped round.
  auto overflow = Service(passwords, "k", std::numeric_limits<int64_t>::max())
                      .GenerateToken(models::User{}, kSecond);
  ASSERT_FALSE(overflow.ok());
  EXPECT_EQ(overflow.error().message, "token lifetime out of range");
}

TEST(Claims, GetClaimsReturnsTheStoredClaimsOrFails) {
  Service service(passwords, "k", 60);
  http::Context c("GET", "/api/v1/auth/check", {}, "");
  auto missing = service.GetClaims(c);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "auth: the request carries no verified token claims");

  c.user = std::make_shared<boost::json::object>(boost::json::object{{"name", "carol"}});
  auto claims = service.GetClaims(c);
  ASSERT_TRUE(claims.ok());
  // Compares addresses: the claims handed out are the request's own object, not a copy, so they
  // are good only while the context's `user` holds it.
  EXPECT_EQ(*claims, c.user.get());
  EXPECT_EQ((*claims)->at("name").as_string(), "carol");
}

// With a lifetime of 3600, exp 1700003600 means issued at 1700000000. A double counts if it is
// whole. A fraction, a text or a missing exp gives no answer, and neither does the smallest int64,
// from which 3600 cannot be subtracted.
TEST(Claims, IssuedAtIsExpiryMinusLifetimeWhenExpIsAWholeNumber) {
  Service service(passwords, "k", 3600);
  struct Case {
    const char* name;
    boost::json::object claims;
    std::optional<int64_t> issued;
  };
  const Case cases[] = {
      {"integer", {{"exp", 1700003600}, {"name", "a"}}, 1700000000},
      {"whole double", {{"exp", 1700003600.0}, {"name", "a"}}, 1700000000},
      {"fraction", {{"exp", 1700003600.5}, {"name", "a"}}, std::nullopt},
      {"text", {{"exp", "1700003600"}, {"name", "a"}}, std::nullopt},
      {"missing", {{"name", "a"}}, std::nullopt},
      {"below range", {{"exp", std::numeric_limits<int64_t>::min()}}, std::nullopt},
  };
  for (const auto& c : cases) {
    http::Context context("GET", "/api/v1/auth/check", {}, "");
    context.user = std::make_shared<boost::json::object>(c.claims);
    EXPECT_EQ(service.IssuedAt(context), c.issued) << c.name;
  }
  // What GenerateToken writes reads back as its second of issue.
  auto token = service.GenerateToken(models::User{}, kSecond + std::chrono::milliseconds(700));
  ASSERT_TRUE(token.ok());
  // Verified at the second of issue, well inside the 3600 seconds, so that only the reading back
  // is tested.
  auto verified = VerifyToken(*token, "k", kSecond);
  ASSERT_TRUE(verified.ok()) << verified.error().message;
  http::Context context("GET", "/api/v1/auth/check", {}, "");
  // Puts the verified claims where the service looks for them. The token was issued 700 ms into
  // the second, yet the answer is the whole second.
  context.user = std::make_shared<boost::json::object>(*verified);
  EXPECT_EQ(service.IssuedAt(context),
            std::chrono::duration_cast<std::chrono::seconds>(kSecond.time_since_epoch()).count());
}

}  // namespace
}  // namespace cubbyhold::services::auth
