/*
 * Picks a request's body limit from its method and its path without the query.
 */
#include "internal/server/body_limit.h"

#include "internal/base/text.h"

namespace cubbyhold::server {

std::size_t BodyLimitFor(std::string_view method, std::string_view target, std::size_t general) {
  if (method != "POST") return general;
  // Without a "?", find returns npos and the whole target is kept.
  std::string_view path = target.substr(0, target.find('?'));
  if (path.ends_with('/')) path.remove_suffix(1);
  return base::IEquals(path, "/api/v1/documents") ? kDocumentUploadBodyLimit : general;
}

}  // namespace cubbyhold::server
