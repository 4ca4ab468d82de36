/*
 * Sets four response headers for a page; the caller chooses only the content policy, the other
 * three are fixed.
 */
#include "internal/server/security_headers.h"

namespace cubbyhold::server {

void SetPageHeaders(http::Context& c, std::string_view policy) {
  c.SetHeader("X-Content-Type-Options", "nosniff");
  c.SetHeader("Content-Security-Policy", policy);
  c.SetHeader("X-Frame-Options", "SAMEORIGIN");
  c.SetHeader("Referrer-Policy", "same-origin");
}

}  // namespace cubbyhold::server
