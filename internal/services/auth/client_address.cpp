/*
 * Works out which address a request came from when proxies may stand in between. ClientAddress
 * starts from the connection's peer and replaces it with the next hop to the left for as long as
 * the address it holds is loopback or listed. Peer and hops are unmapped before that comparison
 * but the list is compared as given, so its IPv4 entries must be plain IPv4.
 */
#include "internal/services/auth/client_address.h"

#include <algorithm>
#include <boost/system/error_code.hpp>
#include <string>

#include "internal/base/text.h"

namespace cubbyhold::services::auth {

namespace {

using boost::asio::ip::address;

address Unmapped(const address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
  }
  return a;
}

// Checks the form only, so 99999 passes; ParseHop drops the port without using its value.
bool IsPort(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool Trusted(const address& a, const std::vector<address>& trusted) {
  return a.is_loopback() || std::find(trusted.begin(), trusted.end(), a) != trusted.end();
}

}  // namespace

std::optional<address> ParseHop(std::string_view hop) {
  hop = base::TrimSpace(hop);
  std::string_view text = hop;
  if (hop.starts_with('[')) {
    const auto close = hop.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view rest = hop.substr(close + 1);
    if (!rest.empty() && !(rest.front() == ':' && IsPort(rest.substr(1)))) return std::nullopt;
    text = hop.substr(1, close - 1);
  } else if (const auto colon = hop.find(':'); colon != std::string_view::npos &&
                                               hop.find(':', colon + 1) == std::string_view::npos) {
    // One colon: IPv4 with a port; an IPv6 address has at least two.
    if (!IsPort(hop.substr(colon + 1))) return std::nullopt;
    text = hop.substr(0, colon);
  }
  if (text.empty()) return std::nullopt;
  boost::system::error_code ec;
  const address parsed = boost::asio::ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  return Unmapped(parsed);
}

bool IsTrustedProxy(const address& peer, const std::vector<address>& trusted) {
  return Trusted(Unmapped(peer), trusted);
}

address ClientAddress(const address& peer, std::span<const std::string_view> forwarded_for,
                      const std::vector<address>& trusted) {
  address client = Unmapped(peer);
  for (auto value = forwarded_for.rbegin(); value != forwarded_for.rend(); ++value) {
    std::string_view hops = *value;
    while (Trusted(client, trusted)) {
      const auto comma = hops.rfind(',');
      const std::string_view hop = comma == std::string_view::npos ? hops : hops.substr(comma + 1);
      auto parsed = ParseHop(hop);
      if (!parsed) return client;
      client = *parsed;
      if (comma == std::string_view::npos) break;
      hops = hops.substr(0, comma);
    }
    // A client still trusted here means this value is used up, so the walk goes on in the value
    // before it; an untrusted peer returns here before any hop is read.
    if (!Trusted(client, trusted)) return client;
  }
  return client;
}

}  // namespace cubbyhold::services::auth
