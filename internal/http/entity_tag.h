#pragma once

#include <string_view>

namespace cubbyhold::http {

// Whether an If-None-Match value ("*", or a comma-separated list of entity tags) names the
// tag. Tags compare weakly, as that header asks: W/"x" names "x".
bool NamesEntityTag(std::string_view if_none_match, std::string_view etag);

}  // namespace cubbyhold::http
