#pragma once

#include <string_view>

#include "internal/http/context.h"

namespace cubbyhold::server {

// The app and its files: scripts and styles only from its own files, pictures also from the
// blob: and data: addresses it makes itself, and no framing by another site.
inline constexpr std::string_view kAppPolicy =
    "default-src 'self'; img-src 'self' blob: data:; frame-ancestors 'self'";
// The API viewer: its scripts are files of its own, but Swagger UI styles its elements inline
// and draws some icons from data: addresses.
inline constexpr std::string_view kDocsPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "frame-ancestors 'self'";

// The headers of every page and file a browser loads: its type is never guessed, it runs under
// the policy, it is framed only by its own origin, and other sites never learn its addresses.
void SetPageHeaders(http::Context& c, std::string_view policy);

}  // namespace cubbyhold::server
