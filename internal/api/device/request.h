#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/http/context.h"

namespace cubbyhold::api::device {

// Every value of the header, in the order received.
std::vector<std::string_view> HeaderValues(const http::Context& c, std::string_view name);

// The origin of an absolute URL ("https://home.example.org/inventory/" gives
// "https://home.example.org"), lower case, without the scheme's default port; empty when the
// text is not an http or https URL.
std::string OriginOf(std::string_view url);

// Refuses what a page of another site could make a browser send with the session cookie: an
// Origin that is neither this service's own (the scheme the request came by and its Host) nor
// that of public_url is 403; a body that is not declared JSON (which no form can send) is 415.
// A request without Origin does not come from another site's page: browsers name the origin
// of every cross-origin POST.
http::HandlerResult RefuseCrossSite(const http::Context& c, bool https,
                                    std::string_view public_url);

}  // namespace cubbyhold::api::device
