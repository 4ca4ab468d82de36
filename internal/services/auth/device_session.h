#pragma once

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"

namespace cubbyhold::services::auth {

// A device session lasts this long after its last use.
inline constexpr std::chrono::seconds kSessionLifetime = std::chrono::days(180);
// The cookie that carries a device session's secret.
inline constexpr std::string_view kSessionCookie = "cubbyhold_session";
// The longest device label kept, in bytes.
inline constexpr std::size_t kDeviceLabelLimit = 120;

// A fresh session secret: 43 letters and digits from the system's cryptographic generator,
// 256 bits of chance.
base::Result<std::string> NewSessionSecret();
// Whether the text could be a secret NewSessionSecret made, so that anything else is refused
// before it costs a database read.
bool IsSessionSecretForm(std::string_view text);
// The lower-case hex SHA-256 of a text: how secrets and tokens are kept and compared.
std::string Sha256Hex(std::string_view text);

// The value of the named cookie in the request's Cookie headers, the first one sent.
std::optional<std::string_view> FindCookie(std::span<const std::string_view> cookie_headers,
                                           std::string_view name);
// The Set-Cookie value that hands a session secret to the browser for kSessionLifetime, for
// the /auth routes only and out of reach of the page's script; Secure when the page came over
// HTTPS, so the secret never crosses plain HTTP again.
std::string SessionCookie(std::string_view secret, bool secure);
// The Set-Cookie value that makes the browser forget the session cookie.
std::string ClearedSessionCookie(bool secure);

// The label a device is listed under: the text trimmed, control characters as spaces, cut to
// kDeviceLabelLimit bytes at a character boundary.
std::string DeviceLabel(std::string_view text);

// Whether the request reached us over HTTPS: only a proxy we trust (loopback, or one of
// `trusted`) can say so, by the nearest hop of X-Forwarded-Proto (the header's last value, its
// last comma-separated entry).
bool ForwardedHttps(const boost::asio::ip::address& peer,
                    std::span<const std::string_view> forwarded_proto,
                    const std::vector<boost::asio::ip::address>& trusted);

}  // namespace cubbyhold::services::auth
