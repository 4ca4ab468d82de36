/*
 * Decides whether a request to the session routes may proceed, by comparing its Origin with the
 * service's own origins and then checking the declared media type. Both sides of the comparison go
 * through OriginOf, so letter case, a default port or a path cannot make equal origins differ.
 */
#include "internal/api/device/request.h"

#include "internal/base/text.h"

namespace cubbyhold::api::device {

std::vector<std::string_view> HeaderValues(const http::Context& c, std::string_view name) {
  std::vector<std::string_view> values;
  for (const auto& header : c.Headers()) {
    if (base::IEquals(header.name, name)) values.push_back(header.value);
  }
  return values;
}

std::string OriginOf(std::string_view url) {
  const auto separator = url.find("://");
  if (separator == std::string_view::npos) return {};
  const std::string scheme = base::AsciiLower(url.substr(0, separator));
  if (scheme != "http" && scheme != "https") return {};
  std::string_view authority = url.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return {};
  std::string host = base::AsciiLower(authority);
  const std::string default_port = scheme == "https" ? ":443" : ":80";
  if (host.ends_with(default_port)) host.resize(host.size() - default_port.size());
  return scheme + "://" + host;
}

http::HandlerResult RefuseCrossSite(const http::Context& c, bool https,
                                    std::string_view public_url) {
  const auto origins = HeaderValues(c, "Origin");
  if (origins.size() > 1) return http::HttpError{403, "cross-origin request refused"};
  if (origins.size() == 1) {
    const std::string origin = OriginOf(base::TrimSpace(origins.front()));
    const auto host = c.Get("Host");
    // An Origin such as "null" gives an empty string; without this test it would match a
    // public_url that also yields no origin.
    const bool own =
        !origin.empty() &&
        ((host && origin == OriginOf((https ? "https://" : "http://") + std::string(*host))) ||
         origin == OriginOf(public_url));
    if (!own) return http::HttpError{403, "cross-origin request refused"};
  }
  const auto type = c.Get("Content-Type");
  // Parameters are cut off first, so "application/json; charset=utf-8" passes; a missing header
  // counts as empty and gets 415.
  const std::string_view media = type ? base::TrimSpace(type->substr(0, type->find(';'))) : "";
  if (!base::IEquals(media, "application/json")) {
    return http::HttpError{415, "the body must be sent as application/json"};
  }
  return std::nullopt;
}

}  // namespace cubbyhold::api::device
