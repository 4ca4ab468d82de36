#pragma once

#include <boost/asio/ip/address.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace cubbyhold::services::auth {

// One hop of X-Forwarded-For: an IPv4 or IPv6 address, optionally bracketed ("[::1]") and
// with a port ("192.0.2.1:4711", "[2001:db8::1]:80"), blanks around it ignored. IPv6-mapped
// IPv4 addresses come back as IPv4. nullopt for anything else ("unknown", an obfuscated name).
std::optional<boost::asio::ip::address> ParseHop(std::string_view hop);

// Whether the peer is a proxy we trust: loopback, or one of `trusted` (IPv6-mapped IPv4
// addresses as IPv4).
bool IsTrustedProxy(const boost::asio::ip::address& peer,
                    const std::vector<boost::asio::ip::address>& trusted);

// The client whose attempts a login counts: the connection's peer, unless that peer is a
// proxy we trust (loopback, or one of `trusted`); then the hops of X-Forwarded-For (the
// header's values in order, each a comma-separated list) are read from the nearest, the last,
// backwards, and the first hop that is not itself a trusted proxy is the client. A proxy
// appends the address it saw to whatever its client sent, so only hops written by our own
// proxies are believed: a client cannot pick an address by sending the header itself. A hop
// that does not parse ends the walk at the last address believed.
boost::asio::ip::address ClientAddress(const boost::asio::ip::address& peer,
                                       std::span<const std::string_view> forwarded_for,
                                       const std::vector<boost::asio::ip::address>& trusted);

}  // namespace cubbyhold::services::auth
