#pragma once

#include <array>
#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <map>
#include <mutex>
#include <string_view>

#include "internal/base/result.h"

namespace cubbyhold::services::auth {

// How many login attempts may be under way at once: all together (each one waits for or runs
// a bcrypt), for one user name as sent, and from one client address.
struct LoginLimits {
  std::size_t all = 0;
  std::size_t per_name = 0;
  std::size_t per_address = 0;
};

// Four attempts per thread of the password lane, at least 16 (so an admitted attempt waits for
// at most four hashes ahead of it per thread), four per name, eight per address (a household
// behind one router shares it; a flood of one name from there still leaves it room).
LoginLimits DefaultLoginLimits();

// Why an attempt was not admitted.
enum class LoginRefusal {
  kName,     // its name has per_name attempts under way
  kAddress,  // its client address has per_address attempts under way
  kFull,     // `all` attempts are under way
};

// Admits login attempts before they cost a database read or a bcrypt, so that a flood of one
// name or from one address is answered at once instead of queueing ahead of everyone else's
// logins, and the password lane never holds more than `all` of them. A name or an address is
// held only while an attempt of it is under way, and every attempt held counts against `all`:
// neither map ever has more than `all` entries, whatever names and addresses a client sends. A
// name is kept as its SHA-256, so a long one costs no more than a short one.
class LoginGate {
 public:
  // An admitted attempt; the gate counts it until the ticket is released or destroyed.
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&& other) noexcept;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { Release(); }

    // Ends the attempt's share early (once its hash is done); later calls do nothing.
    void Release();

   private:
    friend class LoginGate;
    using Names = std::map<std::array<unsigned char, 32>, std::size_t>;
    using Addresses = std::map<boost::asio::ip::address, std::size_t>;
    Ticket(LoginGate* gate, Names::iterator name, Addresses::iterator address)
        : gate_(gate), name_(name), address_(address) {}

    LoginGate* gate_;
    Names::iterator name_;
    Addresses::iterator address_;
  };

  explicit LoginGate(LoginLimits limits) : limits_(limits) {}
  LoginGate(const LoginGate&) = delete;
  LoginGate& operator=(const LoginGate&) = delete;

  // Takes a share of all three counts, or none: the address is refused first, then the name,
  // then a full gate, so a client over its own limit hears 429 rather than 503. A name that
  // cannot be digested is not admitted (kFull).
  base::Result<Ticket, LoginRefusal> Admit(std::string_view name,
                                           const boost::asio::ip::address& client);

  // Attempts under way, and the names and addresses they hold.
  std::size_t InFlight() const;
  std::size_t HeldNames() const;
  std::size_t HeldAddresses() const;

 private:
  void Release(Ticket::Names::iterator name, Ticket::Addresses::iterator address);

  const LoginLimits limits_;
  mutable std::mutex mutex_;
  std::size_t in_flight_ = 0;
  Ticket::Names names_;
  Ticket::Addresses addresses_;
};

}  // namespace cubbyhold::services::auth
