/*
 * Counts login attempts under way in total, per name digest and per client address, and refuses
 * one that would exceed a limit. Admit raises the three counts together under the mutex and
 * returns a ticket; releasing or destroying the ticket lowers them together. A ticket holds a
 * pointer to the gate and iterators into its maps, so the gate must outlive its unreleased
 * tickets.
 */
#include "internal/services/auth/login_gate.h"

#include <openssl/evp.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>

namespace cubbyhold::services::auth {

namespace {

std::optional<std::array<unsigned char, 32>> Digest(std::string_view name) {
  std::array<unsigned char, 32> out{};
  unsigned int size = 0;
  if (EVP_Digest(name.data(), name.size(), out.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size != out.size()) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

LoginLimits DefaultLoginLimits() {
  // The password lane has a thread per core.
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  // Two threads give 16 and eight give 32; hardware_concurrency may report 0, which counts as one.
  return LoginLimits{
      .all = std::max<std::size_t>(16, 4 * threads), .per_name = 4, .per_address = 8};
}

LoginGate::Ticket::Ticket(Ticket&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)), name_(other.name_), address_(other.address_) {}

LoginGate::Ticket& LoginGate::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    // Gives back the share held so far; overwriting it would leave its counts raised for good.
    Release();
    gate_ = std::exchange(other.gate_, nullptr);
    name_ = other.name_;
    address_ = other.address_;
  }
  return *this;
}

void LoginGate::Ticket::Release() {
  if (gate_ == nullptr) return;
  // Clears the pointer before the call, so a second Release or the destructor finds nothing to
  // give back.
  std::exchange(gate_, nullptr)->Release(name_, address_);
}

base::Result<LoginGate::Ticket, LoginRefusal> LoginGate::Admit(
    std::string_view name, const boost::asio::ip::address& client) {
  // Hashed before the lock is taken, so a long name does not hold up other attempts.
  const auto key = Digest(name);
  if (!key) return LoginRefusal::kFull;
  std::lock_guard lock(mutex_);
  auto address = addresses_.find(client);
  if (address != addresses_.end() && address->second >= limits_.per_address) {
    return LoginRefusal::kAddress;
  }
  auto held = names_.find(*key);
  if (held != names_.end() && held->second >= limits_.per_name) return LoginRefusal::kName;
  if (in_flight_ >= limits_.all) return LoginRefusal::kFull;
  // Entries are added only once all three checks have passed, so a refusal leaves no entry with a
  // zero count.
  if (address == addresses_.end()) address = addresses_.emplace(client, 0).first;
  if (held == names_.end()) held = names_.emplace(*key, 0).first;
  ++address->second;
  ++held->second;
  ++in_flight_;
  return Ticket(this, held, address);
}

void LoginGate::Release(Ticket::Names::iterator name, Ticket::Addresses::iterator address) {
  std::lock_guard lock(mutex_);
  // Only the last ticket of a name erases its entry, and a map's other iterators survive an erase,
  // so the remaining tickets stay valid.
  if (--name->second == 0) names_.erase(name);
  if (--address->second == 0) addresses_.erase(address);
  --in_flight_;
}

std::size_t LoginGate::InFlight() const {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

std::size_t LoginGate::HeldNames() const {
  std::lock_guard lock(mutex_);
  return names_.size();
}

std::size_t LoginGate::HeldAddresses() const {
  std::lock_guard lock(mutex_);
  return addresses_.size();
}

}  // namespace cubbyhold::services::auth
