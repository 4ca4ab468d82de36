#pragma once

#include <cstddef>
#include <string_view>

namespace cubbyhold::server {

// The largest body the document upload takes: the photograph upload's budget of stored bytes
// per request (64 MiB) and room for the form's framing.
inline constexpr std::size_t kDocumentUploadBodyLimit = (std::size_t{64} << 20) + (1 << 20);

// The body limit of a request: the document upload's for a POST to /api/v1/documents (letter
// case and a trailing "/" ignored, as the router does), the general one for every other.
std::size_t BodyLimitFor(std::string_view method, std::string_view target, std::size_t general);

}  // namespace cubbyhold::server
