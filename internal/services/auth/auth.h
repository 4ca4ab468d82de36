#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/json/object.hpp>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/records.h"
#include "internal/models/request_locals.h"
#include "internal/services/auth/login_gate.h"
#include "internal/services/workers/workers.h"

namespace cubbyhold::services::auth {

// What the service needs of the configuration.
template <class E>
concept Env = requires(const E& env) {
  { env.JWTSecretKey() } -> std::convertible_to<std::string_view>;
  { env.JWTLifetime() } -> std::convertible_to<int64_t>;
  { env.TrustedProxies() } -> std::convertible_to<const std::vector<boost::asio::ip::address>&>;
};

inline constexpr std::string_view kPasswordTooLong = "bcrypt: password length exceeds 72 bytes";

// A bcrypt hash (2a, cost 10) of a random text that was thrown away. A login for an unknown user
// name checks the password against it, so that it costs the same bcrypt work as a known name and
// the answer time does not tell which names exist. No password matches it.
inline constexpr std::string_view kDummyHash =
    "$2a$10$lBpsYpy1599rMHBaZLx7QeyB9zzOFzG2CnBdzL.SHtpSpx/tOchce";

// Blocking bcrypt, for tools that run outside the server's I/O threads.
//
// The 2a, cost 10 modular-crypt text of the password under a fresh 16-byte salt from the system's
// cryptographic random source. bcrypt reads at most 72 bytes and stops at a NUL byte, so longer
// passwords and passwords with a NUL are refused rather than silently shortened.
base::Result<std::string> HashPasswordSync(std::string_view password);
// True only when `hash` is a bcrypt text ($2a$, $2b$ or $2y$, cost 04 to 31, 60 characters) of
// the password. Other crypt formats (DES, MD5, ...) are never consulted.
bool CheckPasswordSync(std::string_view password, std::string_view hash);

// Password hashing, bearer tokens and the admission of login attempts. Its settings never
// change; the one thing that does is the count of logins under way, which every copy shares.
class Service {
 public:
  // The passwords are hashed and checked on the lane, which must outlive every copy.
  Service(workers::Workers& passwords, std::string jwt_secret_key, int64_t jwt_lifetime,
          std::vector<boost::asio::ip::address> trusted_proxies = {},
          LoginLimits login_limits = DefaultLoginLimits())
      : passwords_(&passwords),
        jwt_secret_key_(std::move(jwt_secret_key)),
        jwt_lifetime_(jwt_lifetime),
        trusted_proxies_(std::move(trusted_proxies)),
        logins_(std::make_shared<LoginGate>(login_limits)) {}

  // HashPasswordSync, on the password lane.
  boost::asio::awaitable<base::Result<std::string>> GeneratePasswordHash(
      std::string password) const;
  // CheckPasswordSync, on the password lane. Never an error: anything wrong gives false.
  boost::asio::awaitable<bool> IsCorrectPassword(std::string password, std::string hash) const;

  // A token for the user's name, expiring JWTLifetime seconds after now (whole seconds, the
  // fraction dropped).
  base::Result<std::string> GenerateToken(const models::User& user) const;
  base::Result<std::string> GenerateToken(const models::User& user,
                                          std::chrono::system_clock::time_point now) const;

  // The claims that the token layer stored with the request. A request without them never
  // reached a handler through the token layer: that is a broken invariant, failed here for the
  // handler to answer with 500.
  base::Result<const boost::json::object*> GetClaims(const models::RequestLocals& c) const;

  // Returns once the whole second of the clock is past the instant: a token issued then is
  // dated (exp minus lifetime) after it. Waits at most two seconds, so a database clock ahead of
  // ours cannot hold a login for long.
  boost::asio::awaitable<void> AwaitSecondAfter(models::Timestamp instant) const;

  // When the request's token was issued, in whole Unix seconds: its exp minus JWTLifetime, as
  // GenerateToken set it (tokens carry no iat). The true instant lies within that second.
  // nullopt when exp is missing or not a whole number in range.
  std::optional<int64_t> IssuedAt(const models::RequestLocals& c) const;

  // The client a login attempt is counted for: ClientAddress over the configured proxies.
  boost::asio::ip::address LoginClient(const boost::asio::ip::address& peer,
                                       std::span<const std::string_view> forwarded_for) const;
  // Whether the request came over HTTPS, as a proxy we trust says by X-Forwarded-Proto.
  bool ViaHttps(const boost::asio::ip::address& peer,
                std::span<const std::string_view> forwarded_proto) const;
  // Admits a login attempt for the name as sent, from that client, or says why not; the
  // ticket is held until its password has been checked.
  base::Result<LoginGate::Ticket, LoginRefusal> AdmitLogin(
      std::string_view name, const boost::asio::ip::address& client) const;

 private:
  workers::Workers* passwords_;
  std::string jwt_secret_key_;
  int64_t jwt_lifetime_;
  std::vector<boost::asio::ip::address> trusted_proxies_;
  std::shared_ptr<LoginGate> logins_;
};

Service Init(const Env auto& env, workers::Workers& passwords) {
  return Service(passwords, std::string(std::string_view(env.JWTSecretKey())), env.JWTLifetime(),
                 env.TrustedProxies());
}

}  // namespace cubbyhold::services::auth
