/*
 * Registers the single find route, whose handler is given only the find repository.
 */
#include "internal/api/v1/find/find.h"
#include "internal/repositories/find.h"
#include "internal/server/routes.h"

namespace cubbyhold::server {

void RegisterFindRoutes(Router& api, Registry& p) {
  api.Get("/api/v1/find", api::v1::find::FindHandler(p.FindRepository()));
}

}  // namespace cubbyhold::server
