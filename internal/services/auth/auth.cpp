/*
 * Password hashing, bearer tokens and the admission of logins. The two Sync functions do the
 * blocking bcrypt work, and the coroutines of the service run them on the password lane and await
 * the answer. Tokens carry only a name and an expiry, so the time of issue is worked out backwards
 * from the expiry and the configured lifetime. Questions about the client's address and the count
 * of logins are passed on with the settings held here.
 */
#include "internal/services/auth/auth.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

#include "internal/services/auth/client_address.h"
#include "internal/services/auth/device_session.h"
#include "internal/services/auth/jwt.h"

namespace cubbyhold::services::auth {

namespace {

// Bytes, not characters: 40 letters of two bytes each make 80 and are refused.
constexpr size_t kMaxPasswordBytes = 72;
constexpr size_t kSaltBytes = 16;
// The exponent of the work: 2 to the power 10 is 1024 rounds. kDummyHash is written with the same
// cost, so the two must change together or unknown names would answer in a different time.
constexpr unsigned long kCost = 10;
// 7 characters of prefix, 22 of salt and 31 of hash.
constexpr size_t kBcryptLength = 60;

bool IsBcryptAlphabet(char c) {
  return c == '.' || c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9');
}

// "$2a$10$" then 53 characters of salt and hash; libxcrypt would take any other text as the
// setting of another, weaker scheme.
bool IsBcryptHash(std::string_view h) {
  // The length is tested first, so the fixed positions read after it exist.
  if (h.size() != kBcryptLength || h[0] != '$' || h[1] != '2' ||
      (h[2] != 'a' && h[2] != 'b' && h[2] != 'y') || h[3] != '$' || h[6] != '$') {
    return false;
  }
  if (h[4] < '0' || h[4] > '9' || h[5] < '0' || h[5] > '9') return false;
  // The digits '1' and '0' give 10; 03 and 32 are well formed but fall outside bcrypt's range and
  // are refused below.
  int cost = (h[4] - '0') * 10 + (h[5] - '0');
  if (cost < 4 || cost > 31) return false;
  for (char c : h.substr(7)) {
    if (!IsBcryptAlphabet(c)) return false;
  }
  return true;
}

// crypt reads a C string, so "ab", NUL, "cd" would count as just "ab" and match that shorter
// password.
bool Hashable(std::string_view password) {
  return password.size() <= kMaxPasswordBytes && password.find('\0') == std::string_view::npos;
}

// Call it directly after the failed call, before anything else can overwrite errno.
std::string ErrnoText() { return std::error_code(errno, std::generic_category()).message(); }

}  // namespace

base::Result<std::string> HashPasswordSync(std::string_view password) {
  // Tested apart from Hashable so that this case gets its own message; what Hashable still refuses
  // below can only be a NUL.
  if (password.size() > kMaxPasswordBytes) return base::MakeError(std::string(kPasswordTooLong));
  if (!Hashable(password)) return base::MakeError("bcrypt: password contains a NUL byte");

  std::array<unsigned char, kSaltBytes> random{};
  // Anything but 1 means the salt was not filled, so no hash is made from it.
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    std::array<char, 256> reason{};
    ERR_error_string_n(ERR_get_error(), reason.data(), reason.size());
    return base::MakeError(std::string("random source: ") + reason.data());
  }
  std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> setting{};
  if (crypt_gensalt_rn("$2a$", kCost, reinterpret_cast<const char*>(random.data()),
                       static_cast<int>(random.size()), setting.data(),
                       static_cast<int>(setting.size())) == nullptr) {
    return base::MakeError("bcrypt: " + ErrnoText());
  }
  // crypt_data is large (tens of KiB): keep it off the worker's stack.
  auto data = std::make_unique<crypt_data>();
  // A string_view need not end in a NUL, which crypt_rn requires.
  std::string phrase(password);
  const char* hash = crypt_rn(phrase.c_str(), setting.data(), data.get(), sizeof(crypt_data));
  if (hash == nullptr) return base::MakeError("bcrypt: " + ErrnoText());
  // The text lies inside data, which is freed on return, so it is copied out.
  return std::string(hash);
}

bool CheckPasswordSync(std::string_view password, std::string_view hash) {
  if (!IsBcryptHash(hash) || !Hashable(password)) return false;
  auto data = std::make_unique<crypt_data>();
  std::string phrase(password);
  // The whole hash serves as the setting: crypt takes the cost and salt from its front, so the
  // right password yields the same text again.
  std::string setting(hash);
  const char* computed = crypt_rn(phrase.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  if (computed == nullptr) return false;
  std::string_view result(computed);
  // The sizes must agree before the comparison reads that many bytes from both. CRYPTO_memcmp
  // takes the same time wherever the first difference lies.
  return result.size() == hash.size() &&
         CRYPTO_memcmp(result.data(), hash.data(), hash.size()) == 0;
}

// The work is a named local: g++ 12 copies a lambda temporary inside a co_await expression
// bytewise, which leaves its captured strings pointing into the coroutine frame.
boost::asio::awaitable<base::Result<std::string>> Service::GeneratePasswordHash(
    std::string password) const {
  // co_spawn, which carries the pool's result back, needs a default-constructible type.
  auto work = [password = std::move(password)] {
    return std::optional(HashPasswordSync(password));
  };
  std::optional<base::Result<std::string>> hash = co_await passwords_->Run(std::move(work));
  // Always filled here, since the work returns a value for errors as well; the optional is only
  // for transport.
  co_return std::move(*hash);
}

boost::asio::awaitable<bool> Service::IsCorrectPassword(std::string password,
                                                        std::string hash) const {
  // The closure owns both strings, because the check runs on another thread and sees them only
  // through views.
  auto work = [password = std::move(password), hash = std::move(hash)] {
    return CheckPasswordSync(password, hash);
  };
  co_return co_await passwords_->Run(std::move(work));
}

base::Result<std::string> Service::GenerateToken(const models::User& user) const {
  return GenerateToken(user, std::chrono::system_clock::now());
}

base::Result<std::string> Service::GenerateToken(const models::User& user,
                                                 std::chrono::system_clock::time_point now) const {
  // Issued at 1000.9 with a lifetime of 3600, a token is dated 1000 and expires at 4600.
  int64_t issued = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  int64_t exp = 0;
  if (__builtin_add_overflow(issued, jwt_lifetime_, &exp)) {
    return base::MakeError("token lifetime out of range");
  }
  boost::json::object claims;
  claims["exp"] = exp;
  claims["name"] = user.Username;
  return SignToken(claims, jwt_secret_key_);
}

base::Result<const boost::json::object*> Service::GetClaims(const models::RequestLocals& c) const {
  // The claims stay the property of the request: the pointer returned is good only while its
  // locals hold them.
  if (!c.user) return base::MakeError("auth: the request carries no verified token claims");
  return c.user.get();
}

boost::asio::awaitable<void> Service::AwaitSecondAfter(models::Timestamp instant) const {
  using std::chrono::seconds;
  // An instant of 10.4 or of exactly 10 gives 11, so at 10.7 the wait is 0.3 seconds.
  auto next = std::chrono::floor<seconds>(instant.instant) + seconds(1);
  auto wait = next - std::chrono::system_clock::now();
  // An instant too far ahead is not waited for in part: the call returns at once.
  if (wait <= std::chrono::system_clock::duration::zero() || wait > seconds(2)) co_return;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, wait);
  auto [ec] = co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  // Cut short, the token is one of that same second: the two user routes refuse it, no other.
  static_cast<void>(ec);
}

std::optional<int64_t> Service::IssuedAt(const models::RequestLocals& c) const {
  auto claims = GetClaims(c);
  if (!claims) return std::nullopt;
  const boost::json::value* exp = (*claims)->if_contains("exp");
  if (exp == nullptr) return std::nullopt;
  // A fraction or a value beyond 64 bits is no exp of ours.
  boost::json::error_code ec;
  int64_t seconds = exp->to_number<int64_t>(ec);
  if (ec) return std::nullopt;
  int64_t issued = 0;
  // Undoes GenerateToken: 4600 minus 3600 gives 1000. This holds only for the lifetime the token
  // was issued with; after a change of the setting, older tokens appear shifted by the difference.
  if (__builtin_sub_overflow(seconds, jwt_lifetime_, &issued)) return std::nullopt;
  return issued;
}

boost::asio::ip::address Service::LoginClient(
    const boost::asio::ip::address& peer, std::span<const std::string_view> forwarded_for) const {
  return ClientAddress(peer, forwarded_for, trusted_proxies_);
}

bool Service::ViaHttps(const boost::asio::ip::address& peer,
                       std::span<const std::string_view> forwarded_proto) const {
  return ForwardedHttps(peer, forwarded_proto, trusted_proxies_);
}

base::Result<LoginGate::Ticket, LoginRefusal> Service::AdmitLogin(
    std::string_view name, const boost::asio::ip::address& client) const {
  return logins_->Admit(name, client);
}

}  // namespace cubbyhold::services::auth
