#include "internal/services/auth/login_gate.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/services/auth/client_address.h"

namespace cubbyhold::services::auth {
namespace {

using boost::asio::ip::address;
using boost::asio::ip::make_address;

constexpr LoginLimits kLimits{.all = 6, .per_name = 2, .per_address = 3};

const address kA = make_address("192.0.2.1");
const address kB = make_address("192.0.2.2");
const address kC = make_address("2001:db8::3");

struct Attempt {
  std::string name;
  address client;
  std::optional<LoginRefusal> want;  // nullopt: admitted
};

std::string Describe(const std::optional<LoginRefusal>& r) {
  if (!r) return "admitted";
  switch (*r) {
    case LoginRefusal::kName:
      return "name";
    case LoginRefusal::kAddress:
      return "address";
    case LoginRefusal::kFull:
      return "full";
  }
  return "?";
}

// Attempts made one after another, none finished: which are admitted, and why the others
// are not.
TEST(LoginGate, AdmitsUpToEachLimit) {
  struct Case {
    std::string name;
    std::vector<Attempt> attempts;
  };
  const Case cases[] = {
      {"a name's excess", {{"ann", kA}, {"ann", kB}, {"ann", kC, LoginRefusal::kName}}},
      {"names are counted as sent, not folded",
       {{"ann", kA}, {"ann", kB}, {"Ann", kC}, {"ann ", kC}}},
      {"an address's excess",
       {{"a", kA}, {"b", kA}, {"c", kA}, {"d", kA, LoginRefusal::kAddress}, {"d", kB}}},
      {"the address is refused before the name",
       {{"x", kA}, {"x", kA}, {"y", kA}, {"x", kA, LoginRefusal::kAddress}}},
      {"the name before a full gate",
       {{"a", kA},
        {"b", kA},
        {"c", kB},
        {"d", kB},
        {"e", kC},
        {"e", kC},
        {"e", kC, LoginRefusal::kName},
        {"f", kC, LoginRefusal::kFull}}},
      {"a refused attempt takes nothing",
       {{"ann", kA},
        {"ann", kA},
        {"ann", kA, LoginRefusal::kName},
        {"ann", kA, LoginRefusal::kName},
        {"bob", kA},
        {"cy", kA, LoginRefusal::kAddress}}},
      {"IPv4 and IPv6 addresses apart",
       {{"a", kC},
        {"b", kC},
        {"c", kC},
        {"d", kC, LoginRefusal::kAddress},
        {"d", make_address("2001:db8::4")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoginGate gate(kLimits);
    std::vector<LoginGate::Ticket> held;
    for (std::size_t i = 0; i < c.attempts.size(); ++i) {
      const Attempt& a = c.attempts[i];
      auto got = gate.Admit(a.name, a.client);
      const std::optional<LoginRefusal> outcome =
          got ? std::nullopt : std::optional<LoginRefusal>(got.error());
      EXPECT_EQ(Describe(outcome), Describe(a.want)) << "attempt " << i << ": " << a.name;
      if (got) held.push_back(std::move(*got));
    }
    EXPECT_EQ(gate.InFlight(), held.size());
    held.clear();
    EXPECT_EQ(gate.InFlight(), 0u);
    EXPECT_EQ(gate.HeldNames(), 0u);
    EXPECT_EQ(gate.HeldAddresses(), 0u);
  }
}

TEST(LoginGate, ATicketGivesItsShareBackOnce) {
  LoginGate gate(kLimits);
  auto first = gate.Admit("ann", kA);
  auto second = gate.Admit("ann", kA);
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(gate.Admit("ann", kB));

  first->Release();
  first->Release();  // a second release, and the destructor after it, give back nothing more
  EXPECT_EQ(gate.InFlight(), 1u);
  auto third = gate.Admit("ann", kB);
  ASSERT_TRUE(third);
  EXPECT_FALSE(gate.Admit("ann", kB));

  // A moved ticket is released by its new holder alone.
  {
    LoginGate::Ticket moved = std::move(*second);
    EXPECT_EQ(gate.InFlight(), 2u);
  }
  EXPECT_EQ(gate.InFlight(), 1u);
  EXPECT_EQ(gate.HeldNames(), 1u);
  EXPECT_EQ(gate.HeldAddresses(), 1u);
  // Assigning over a ticket releases what it held.
  auto other = gate.Admit("bob", kC);
  ASSERT_TRUE(other);
  *third = std::move(*other);
  EXPECT_EQ(gate.InFlight(), 1u);
  EXPECT_EQ(gate.HeldNames(), 1u);
  EXPECT_TRUE(gate.Admit("ann", kA));
}

// Ever new names from ever new addresses: what the gate keeps never exceeds what is admitted,
// and it is all given back.
TEST(LoginGate, WhatItKeepsIsBoundedByTheAttemptsUnderWay) {
  LoginGate gate(kLimits);
  std::vector<LoginGate::Ticket> held;
  int refused = 0;
  for (int i = 0; i < 10'000; ++i) {
    const address client = boost::asio::ip::make_address_v4(static_cast<unsigned>(0x0a000000 + i));
    auto got = gate.Admit(std::string(1000, 'n') + std::to_string(i), client);
    if (got) {
      held.push_back(std::move(*got));
    } else {
      EXPECT_EQ(got.error(), LoginRefusal::kFull);
      ++refused;
    }
    EXPECT_LE(gate.HeldNames(), kLimits.all);
    EXPECT_LE(gate.HeldAddresses(), kLimits.all);
    if (held.size() == kLimits.all && i % 7 == 0) held.erase(held.begin());
  }
  EXPECT_GT(refused, 0);
  held.clear();
  EXPECT_EQ(gate.HeldNames(), 0u);
  EXPECT_EQ(gate.HeldAddresses(), 0u);
}

TEST(LoginGate, DefaultLimitsLeaveAFloodOfOneNameRoomOnItsAddress) {
  const LoginLimits d = DefaultLoginLimits();
  EXPECT_GE(d.per_name, 1u);
  EXPECT_GT(d.per_address, d.per_name);
  EXPECT_GT(d.all, d.per_address);
}

TEST(ClientAddress, Hops) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"192.0.2.1", "192.0.2.1"},
      {" 192.0.2.1 ", "192.0.2.1"},
      {"192.0.2.1:4711", "192.0.2.1"},
      {"2001:db8::1", "2001:db8::1"},
      {"[2001:db8::1]", "2001:db8::1"},
      {"[2001:db8::1]:443", "2001:db8::1"},
      {"::ffff:192.0.2.1", "192.0.2.1"},
      {"[::ffff:192.0.2.1]:80", "192.0.2.1"},
      {"", std::nullopt},
      {"unknown", std::nullopt},
      {"_hidden", std::nullopt},
      {"192.0.2.1:", std::nullopt},
      {"192.0.2.1:http", std::nullopt},
      {"[2001:db8::1", std::nullopt},
      {"[2001:db8::1]x", std::nullopt},
      {"192.0.2.256", std::nullopt},
      {"example.org", std::nullopt},
  };
  for (const auto& [hop, want] : cases) {
    auto got = ParseHop(hop);
    EXPECT_EQ(got ? std::optional(got->to_string()) : std::nullopt, want) << hop;
  }
}

// Whose attempts a request counts as: the peer's, unless the peer is loopback or a configured
// proxy; then the nearest X-Forwarded-For hop that is not such a proxy itself.
TEST(ClientAddress, ForwardedForIsBelievedOnlyFromTrustedProxies) {
  const std::vector<address> proxies = {make_address("198.51.100.7"), make_address("2001:db8::7")};
  struct Case {
    std::string peer;
    std::vector<std::string_view> forwarded;
    std::string want;
  };
  const Case cases[] = {
      {"203.0.113.5", {}, "203.0.113.5"},
      {"203.0.113.5", {"192.0.2.1"}, "203.0.113.5"},  // an untrusted peer names no one
      {"127.0.0.1", {}, "127.0.0.1"},
      {"127.0.0.1", {"192.0.2.1"}, "192.0.2.1"},
      {"127.0.0.2", {"192.0.2.1"}, "192.0.2.1"},  // all of 127/8 is loopback
      {"::ffff:127.0.0.1", {"192.0.2.1"}, "192.0.2.1"},
      {"198.51.100.7", {"192.0.2.1"}, "192.0.2.1"},
      {"2001:db8::7", {"[2001:db8::9]:5000"}, "2001:db8::9"},
      {"198.51.100.8", {"192.0.2.1"}, "198.51.100.8"},
      // What the client sent comes before what our proxy appended: the proxy's hop counts.
      {"127.0.0.1", {"10.9.9.9, 192.0.2.1"}, "192.0.2.1"},
      {"127.0.0.1", {"10.9.9.9", "192.0.2.1"}, "192.0.2.1"},
      // Hops written by trusted proxies are passed over, on to the first that is not one.
      {"198.51.100.7", {"10.9.9.9, 192.0.2.1, 127.0.0.1"}, "192.0.2.1"},
      {"127.0.0.1", {"192.0.2.1", "198.51.100.7"}, "192.0.2.1"},
      {"127.0.0.1", {"198.51.100.7, ::1"}, "198.51.100.7"},
      // A hop that does not parse ends the walk at the last address believed.
      {"127.0.0.1", {"unknown"}, "127.0.0.1"},
      {"127.0.0.1", {"192.0.2.1, garbage"}, "127.0.0.1"},
      {"198.51.100.7", {"192.0.2.1, garbage, 127.0.0.1"}, "127.0.0.1"},
      {"127.0.0.1", {""}, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    std::string forwarded;
    for (auto v : c.forwarded) forwarded += "[" + std::string(v) + "]";
    EXPECT_EQ(ClientAddress(make_address(c.peer), c.forwarded, proxies).to_string(), c.want)
        << c.peer << " " << forwarded;
  }
  // Without configured proxies only loopback is believed.
  const std::vector<std::string_view> hop = {"192.0.2.1"};
  EXPECT_EQ(ClientAddress(make_address("198.51.100.7"), hop, {}).to_string(), "198.51.100.7");
  EXPECT_EQ(ClientAddress(make_address("::1"), hop, {}).to_string(), "192.0.2.1");
}

}  // namespace
}  // namespace cubbyhold::services::auth
