#pragma once

#include <boost/asio/ip/address.hpp>

namespace cubbyhold::services::webhook {

// Whether an address is one a webhook may reach only when the operator allows private targets:
// unspecified, loopback, link-local, private (RFC 1918, shared address space, unique local) and
// site-local addresses, and IPv4 addresses written as IPv6 (mapped or compatible) of those.
bool IsPrivateAddress(const boost::asio::ip::address& address);

}  // namespace cubbyhold::services::webhook
