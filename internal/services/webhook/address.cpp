/*
 * Decides whether an address is private by matching IPv4 against a table of networks and IPv6 by
 * its kind. An IPv6 address that embeds an IPv4 one is unwrapped and put through the same table,
 * so both spellings get the same verdict.
 */
#include "internal/services/webhook/address.h"

#include <array>
#include <cstdint>

namespace cubbyhold::services::webhook {

namespace {

bool IsPrivateV4(const boost::asio::ip::address_v4& a) {
  const uint32_t v = a.to_uint();
  struct Range {
    uint32_t network;
    int bits;
  };
  static constexpr std::array<Range, 7> kRanges = {{
      {0x00000000, 8},   // 0.0.0.0/8: "this network", which reaches this machine
      {0x0a000000, 8},   // 10.0.0.0/8
      {0x64400000, 10},  // 100.64.0.0/10, shared address space
      {0x7f000000, 8},   // 127.0.0.0/8
      {0xa9fe0000, 16},  // 169.254.0.0/16
      {0xac100000, 12},  // 172.16.0.0/12
      {0xc0a80000, 16},  // 192.168.0.0/16
  }};
  for (const auto& r : kRanges) {
    const uint32_t mask = ~uint32_t{0} << (32 - r.bits);
    if ((v & mask) == r.network) return true;
  }
  return false;
}

}  // namespace

bool IsPrivateAddress(const boost::asio::ip::address& address) {
  if (address.is_v4()) return IsPrivateV4(address.to_v4());
  const auto v6 = address.to_v6();
  if (v6.is_unspecified() || v6.is_loopback() || v6.is_link_local() || v6.is_site_local()) {
    return true;
  }
  const auto bytes = v6.to_bytes();
  // The mask ignores the lowest bit, so both fc and fd match.
  if ((bytes[0] & 0xfe) == 0xfc) return true;  // fc00::/7, unique local
  if (v6.is_v4_mapped()) {
    return IsPrivateV4(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6));
  }
  // ::a.b.c.d, the deprecated IPv4-compatible form, still reaches a.b.c.d on some stacks.
  bool compatible = true;
  for (int i = 0; i < 12; ++i) compatible = compatible && bytes[i] == 0;
  if (compatible) {
    return IsPrivateV4(boost::asio::ip::address_v4({bytes[12], bytes[13], bytes[14], bytes[15]}));
  }
  return false;
}

}  // namespace cubbyhold::services::webhook
